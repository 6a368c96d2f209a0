// The windowed shell: the web application in a real web view (WebKitGTK) on the Linux
// device, in a shown window, with the same plug-ins and wire as the headless shell.
// Where the shell was built without WebKitGTK it reports that and fails.
#pragma once

#include <ostream>
#include <string>

namespace tv::host {

// `app`: a folder holding index.html (served as app://localhost/), or a development
// server URL (http://127.0.0.1:PORT/...). Runs until the window closes; returns the
// exit status. Errors (missing folder, no index.html, no display) go to `err`.
// `action`: the quick action this start asks for ("contact"), empty for none.
int runWindowed(const std::string& app,
                const std::string& infoFile,
                std::ostream& err,
                const std::string& action = {});

}  // namespace tv::host
