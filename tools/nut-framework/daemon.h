// Becoming a driver process as NUT expects: go to the background (the
// parent exits 0 once the child is serving, so upsdrvctl goes on), drop
// from root to the configured user. The PID file for upsdrvctl stop is
// pid_file.h's.
#ifndef HBXTQ_NUT_DAEMON_H
#define HBXTQ_NUT_DAEMON_H

#include <sys/stat.h>

#include <string>

namespace hbxtq_nut {

// As root: becomes `user`, with `group` (or the user's own group) and the
// groups the user is a member of (dialout, for the port). Not root: nothing
// to do. False with *error when the user or
// group does not exist or a change fails.
bool dropPrivileges(const std::string& user, const std::string& group, std::string* error);

// Whether this process (the user it became, with its groups) may make its
// socket and PID file in `dir`. False with *error saying who it is and
// what the folder allows: with `group = root`, say, user nut is no longer
// in group nut, which Debian's /run/nut (root:nut 0770) needs.
bool canWorkIn(const std::string& dir, std::string* error);

// The warning to give when the state folder `dir`, of `st`, lets every user
// write in it (mode 0777, say): any local user can then hold the section's
// lock (the driver refuses to start) or put a FIFO where the log goes.
// Empty when it does not.
std::string openToAll(const std::string& dir, const struct stat& st);

// Forks. The parent waits until the child calls detached(), then exits 0;
// if the child exits first, the parent exits 1. Returns in the child only
// (false with *error when the fork itself failed). Call before any thread,
// and before the section's lock, socket and PID file are made: they are
// then the child's, so a later start finds their holder alive (the socket's
// peer is the process that listened).
bool goToBackground(std::string* error);
// In the child: a new session, standard streams to /dev/null, and the
// parent told to exit 0.
void detached();

}  // namespace hbxtq_nut

#endif  // HBXTQ_NUT_DAEMON_H
