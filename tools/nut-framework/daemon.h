// Becoming a driver process as NUT expects: drop from root to the
// configured user, go to the background once the socket is ready (the
// parent exits 0, so upsdrvctl goes on), keep a PID file for upsdrvctl stop.
#ifndef HBXTQ_NUT_DAEMON_H
#define HBXTQ_NUT_DAEMON_H

#include <string>

namespace hbxtq_nut {

// As root: becomes `user`, with `group` (or the user's own group) and the
// groups the user is a member of (dialout, for the port). Not root: nothing
// to do. False with *error when the user or
// group does not exist or a change fails.
bool dropPrivileges(const std::string& user, const std::string& group, std::string* error);

// Forks. The parent waits until the child calls detached(), then exits 0;
// if the child exits first, the parent exits 1. Returns in the child only
// (false with *error when the fork itself failed). Call before any thread.
bool goToBackground(std::string* error);
// In the child: a new session, standard streams to /dev/null, and the
// parent told to exit 0.
void detached();

// Writes this process's id to `path` (replacing what was there).
bool writePidFile(const std::string& path, std::string* error);

}  // namespace hbxtq_nut

#endif  // HBXTQ_NUT_DAEMON_H
