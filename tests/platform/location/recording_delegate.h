// A location-manager delegate that records every callback, for the faces' tests.
#pragma once

#include <vector>

#include "platform/location/location_manager.h"

namespace tv::platform {

// Appends each callback's argument to the matching vector in arrival order, so tests can compare
// whole sequences, duplicates included.
struct RecordingDelegate : LocationManagerDelegate {
  void locationManagerDidUpdateLocations(LocationManager&,
                                         const std::vector<Location>& l) override {
    locations.push_back(l);
  }
  void locationManagerDidFailWithError(LocationManager&, const Error& e) override {
    failures.push_back(e);
  }
  void locationManagerDidChangeAuthorizationStatus(LocationManager&,
                                                   AuthorizationStatus s) override {
    statuses.push_back(s);
  }
  void locationManagerDidUpdateHeading(LocationManager&, const Heading& h) override {
    // Only trueHeading is kept from each heading.
    headings.push_back(h.trueHeading);
  }
  // Answers to location requests.
  std::size_t answers() const { return locations.size() + failures.size(); }

  // One entry per callback, each holding the whole batch that callback delivered.
  std::vector<std::vector<Location>> locations;
  std::vector<Error> failures;
  std::vector<AuthorizationStatus> statuses;
  std::vector<double> headings;
};

}  // namespace tv::platform
