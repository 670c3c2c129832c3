// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/signals.h"

#include <atomic>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/terminal.h"

namespace pendrix::platform {

namespace {

std::atomic<const char*> cleanup_path{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free,
              "the handler reads the path without a lock");

// Every signal whose default ends the program without a core dump that
// a user or a system sends in the normal course: a closed terminal or a
// dropped ssh (SIGHUP), Ctrl-\ (SIGQUIT, which would leave a core of no
// use to a sysop), a reader of stdout gone (SIGPIPE), a timer or a script
// (SIGALRM, SIGUSR1, SIGUSR2). Each ends the run as SIGTERM does.
constexpr int handled_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2};

void on_signal(int sig) {
  terminal_signal_restore();
  const char* path = cleanup_path.load();
  if (path != nullptr) ::unlink(path);

  // Ends the program the way the signal would have without a handler, so
  // that whoever started it sees the usual status for that signal; but a
  // SIGQUIT leaves no core, of no use to anyone here.
  if (sig == SIGQUIT) {
    struct rlimit none = {0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
  }
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  ::sigaction(sig, &plain, nullptr);
  ::raise(sig);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
}

}  // namespace

void install_signal_handlers() {
  struct sigaction action {};
  action.sa_handler = on_signal;
  // Each signal waits while another's handler runs, so the clean-up is
  // never entered twice.
  sigemptyset(&action.sa_mask);
  for (int sig : handled_signals) sigaddset(&action.sa_mask, sig);
  for (int sig : handled_signals) {
    struct sigaction before {};
    ::sigaction(sig, nullptr, &before);
    // A signal that the starting shell told us to ignore (a background job
    // of a script) stays ignored.
    if (before.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &action, nullptr);
  }
  ::signal(SIGXFSZ, SIG_IGN);
}

void set_cleanup_path(const char* path) { cleanup_path.store(path); }

void hold_signals(signal_hold& h) {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : handled_signals) sigaddset(&set, sig);
  ::sigprocmask(SIG_BLOCK, &set, &h.previous);
}

void release_signals(const signal_hold& h) { ::sigprocmask(SIG_SETMASK, &h.previous, nullptr); }

}  // namespace pendrix::platform
