/*
 * Simulated sign-in sessions that a test drives by hand. The factory keeps every session it makes.
 * A session moves from created to started, may be cancelled, and is then finished by the test.
 * Only finish calls complete, with the URL or error the test supplies.
 */
#include "platform/web_authentication_session/web_authentication_session.h"

namespace tv::platform {

// A second start, or any start when the factory was set to fail starts, returns false and leaves
// the state as it was.
bool SimWebAuthenticationSession::start() {
  if (state_ != State::kCreated || startFails_)
    return false;
  state_ = State::kStarted;
  startedEphemeral_ = prefersEphemeralWebBrowserSession;
  auto anchor = askForAnchor();
  anchor_ = anchor;
  anchored_ = anchor != nullptr;
  return true;
}

// Cancel only changes the state and calls no completion, so a test can still finish a cancelled
// session and check what reaches the caller.
void SimWebAuthenticationSession::cancel() {
  if (state_ == State::kStarted)
    state_ = State::kCancelled;
}

// Finishing is refused before start and after an earlier finish, so complete runs at most once per
// session.
bool SimWebAuthenticationSession::finish(std::optional<std::string> callbackURL,
                                         std::optional<Error> error) {
  if (state_ != State::kStarted && state_ != State::kCancelled)
    return false;
  state_ = State::kFinished;
  return complete(std::move(callbackURL), std::move(error));
}

SimWebAuthenticationSessions::~SimWebAuthenticationSessions() {
  // Completions commonly hold their owner, which holds the session: break the cycle
  // of sessions that never ended.
  for (auto& session : sessions_)
    session->tearDown();
}

std::shared_ptr<WebAuthenticationSession> SimWebAuthenticationSessions::makeSession(
    std::string url,
    std::string callbackURLScheme,
    WebAuthenticationSession::Completion completion) {
  auto session = std::make_shared<SimWebAuthenticationSession>(
      std::move(url), std::move(callbackURLScheme), std::move(completion), startFails_);
  sessions_.push_back(session);
  return session;
}

// The search goes newest first, so when several sessions have started, the most recently made one
// still running is returned.
std::shared_ptr<SimWebAuthenticationSession> SimWebAuthenticationSessions::running() const {
  for (auto it = sessions_.rbegin(); it != sessions_.rend(); ++it)
    if ((*it)->state() == SimWebAuthenticationSession::State::kStarted)
      return *it;
  return nullptr;
}

}  // namespace tv::platform
