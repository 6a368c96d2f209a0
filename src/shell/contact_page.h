// The service's contact page, opened outside the app with the app's version, the user
// identifier and the device identifier in the address's fragment. Main queue only.
#pragma once

#include <string>

namespace tv::shell {

// The host of the service's website (the `serviceWebHost` build setting).
extern const char kServiceWebHost[];

// "https://<host>/contact/#via=app/v<version>&user=<userID>&device=<deviceID>", each
// value read afresh and empty when absent, inserted as it is.
std::string contactPageAddress();

// Opens contactPageAddress() when it parses as a URL that the system can open; silently
// nothing otherwise.
void openContactPage();

}  // namespace tv::shell
