#include "platform/rendra/Rendra.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <system_error>

namespace rendra {
namespace {

/// The agent has one thread, so a reader that has stalled must not hold it for ever.
constexpr int kPatienceMs = 5000;

/// While it lives, a write to a reader that has gone fails and does not kill the process.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigemptyset(&sigpipe_);
    sigaddset(&sigpipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &sigpipe_, &previous_);
  }
  SigpipeGuard(const SigpipeGuard&) = delete;

  ~SigpipeGuard() {
    const timespec noWait{};
    sigtimedwait(&sigpipe_, nullptr, &noWait);
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }

 private:
  sigset_t sigpipe_{};
  sigset_t previous_{};
};

[[noreturn]] void cannotWrite(int error) {
  throw Qor::Exception("cannot write the answer: " + std::generic_category().message(error));
}

void awaitRoom(int fd) {
  pollfd writable{.fd = fd, .events = POLLOUT};
  if (poll(&writable, 1, kPatienceMs) == 0) cannotWrite(ETIMEDOUT);
}

void writeAll(int fd, std::string_view bytes) {
  const SigpipeGuard guard;
  while (!bytes.empty()) {
    if (const ssize_t written = write(fd, bytes.data(), bytes.size()); written >= 0) {
      bytes.remove_prefix(written);
    } else if (errno == EAGAIN) {
      awaitRoom(fd);
    } else if (errno != EINTR) {
      cannotWrite(errno);
    }
  }
}

}  // namespace

void PrinterV2::string(std::string_view name, std::string_view value) {
  json_.key(name);
  json_.string(value);
}

void PrinterV2::boolean(std::string_view name, bool value) {
  json_.key(name);
  json_.boolean(value);
}

void PrinterV2::number(std::string_view name, U64 value) {
  json_.key(name);
  json_.number(value);
}

void PrinterV2::finish() {
  json_.endObject();
  writeAll(fd_, json_.text() + '\n');
}

}  // namespace rendra
