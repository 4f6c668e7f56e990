// Starting the desktop's URL opener, and other helper programs, in the background.
#pragma once

#include <string>
#include <vector>

namespace chstrip::ui {

// Starts argv[0] (looked up on PATH) with the given arguments directly, never through a shell,
// with stdin, stdout and stderr on /dev/null. Does not wait. Returns the child's pid, or -1 when
// it could not be started.
int LaunchDetached(const std::vector<std::string>& argv);

// Reaps the children LaunchDetached started that have exited, without waiting, so that none is
// left a zombie; runs at every launch and from the editor's idle. Only our own children are
// waited for, never the host's. Returns how many are still running.
int ReapLaunched();

// "xdg-open" with `url` as its only argument. An empty text or one that starts with '-' (which
// the opener would take for an option) starts nothing.
void StartUrlOpener(const std::string& url);

}  // namespace chstrip::ui
