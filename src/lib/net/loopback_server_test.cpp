// The loopback server where the bridge's own suites cannot reach: running out of descriptors.

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/file_descriptor.h"
#include "net/loopback_server.h"

namespace halyx {
namespace {

using namespace std::chrono_literals;

constexpr const char* k_thread_name = "loopback-test";
const std::string k_answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";

// Keeps every reply, so each peer waits for its answer until the test gives it.
struct HeldReplies {
  std::mutex mutex;
  std::vector<LoopbackReply> replies;
  std::size_t count() {
    std::lock_guard lock(mutex);
    return replies.size();
  }
};

class HoldingExchange final : public LoopbackExchange {
 public:
  explicit HoldingExchange(std::shared_ptr<HeldReplies> held) : m_held(std::move(held)) {}
  AfterHead on_head(std::string_view) override { return {std::nullopt, 0}; }
  std::optional<LoopbackWait> on_body(std::string, LoopbackReply reply) override {
    std::lock_guard lock(m_held->mutex);
    m_held->replies.push_back(std::move(reply));
    return std::nullopt;
  }
  std::string on_read_failure(LoopbackReadFailure) override { return ""; }

 private:
  std::shared_ptr<HeldReplies> m_held;
};

FileDescriptor connected_socket(std::uint16_t port) {
  FileDescriptor fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return FileDescriptor();
  return fd;
}

void send_text(int fd, const std::string& text) {
  ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
}

std::string read_to_end(int fd) {
  std::string out;
  for (;;) {
    pollfd waiting{fd, POLLIN, 0};
    if (::poll(&waiting, 1, 5000) <= 0) return out;
    char chunk[512];
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0) return out;
    out.append(chunk, static_cast<std::size_t>(got));
  }
}

// User and system time of the server's event thread, in clock ticks. The stat file is opened
// first, so it can be read again while no descriptor is left.
class EventThreadTicks {
 public:
  EventThreadTicks() {
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks) return;
    while (const dirent* entry = ::readdir(tasks)) {
      if (entry->d_name[0] == '.') continue;
      const std::string task = std::string("/proc/self/task/") + entry->d_name;
      std::string name;
      std::getline(std::ifstream(task + "/comm"), name);
      if (name == k_thread_name) m_stat = FileDescriptor(::open((task + "/stat").c_str(), O_RDONLY | O_CLOEXEC));
    }
    ::closedir(tasks);
  }
  long read() const {
    char text[1024] = {};
    if (::pread(m_stat.get(), text, sizeof text - 1, 0) <= 0) return -1;
    const std::string stat(text);
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int index = 3; fields >> field; ++index)
      if (index == 14 || index == 15) ticks += std::stol(field);  // utime, stime
    return ticks;
  }

 private:
  FileDescriptor m_stat;
};

TEST(LoopbackServer, OutOfDescriptorsTheAcceptLoopWaitsInsteadOfSpinning) {
  auto held = std::make_shared<HeldReplies>();
  LoopbackServerOptions options;
  options.thread_name = k_thread_name;
  options.exchange = [held](std::uint16_t) { return std::make_unique<HoldingExchange>(held); };
  auto server = LoopbackServer::start(0, std::move(options));
  ASSERT_TRUE(server) << server.error();
  const std::uint16_t port = (*server)->port();

  // Peers waiting for their answers: nothing the server could close to make room.
  std::vector<FileDescriptor> waiting;
  for (int i = 0; i < 20; ++i) {
    waiting.push_back(connected_socket(port));
    send_text(waiting.back().get(), "GET / HTTP/1.1\r\n\r\n");
  }
  while (held->count() < waiting.size()) std::this_thread::sleep_for(1ms);

  const EventThreadTicks ticks;
  ASSERT_GE(ticks.read(), 0);
  // Sockets made now and connected once no descriptor is left: the server cannot accept them.
  std::vector<FileDescriptor> late;
  for (int i = 0; i < 10; ++i) late.emplace_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  rlimit original{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
  rlimit lowered = original;
  lowered.rlim_cur = static_cast<rlim_t>(late.back().get() + 1);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  std::vector<FileDescriptor> fillers;  // every free number below the limit taken
  for (;;) {
    FileDescriptor filler(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!filler.valid()) break;
    fillers.push_back(std::move(filler));
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (auto& socket : late)
    ASSERT_EQ(::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

  std::this_thread::sleep_for(200ms);  // the first accept errors have come
  const long before = ticks.read();
  std::this_thread::sleep_for(1s);
  const long after = ticks.read();
  fillers.clear();
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &original), 0);
  // A loop retrying at once would burn the whole second (about 100 ticks).
  EXPECT_LT(after - before, 20);

  // With descriptors back, the waiting newcomers are taken and served.
  for (auto& socket : late) send_text(socket.get(), "GET / HTTP/1.1\r\n\r\n");
  for (int i = 0; i < 5000 && held->count() < waiting.size() + late.size(); ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(held->count(), waiting.size() + late.size());
  {
    std::lock_guard lock(held->mutex);
    for (const auto& reply : held->replies) reply.send(k_answer);
    held->replies.clear();  // each holds the server, which holds the factory holding these
  }
  for (auto& socket : late) EXPECT_EQ(read_to_end(socket.get()), k_answer);
  for (auto& socket : waiting) EXPECT_EQ(read_to_end(socket.get()), k_answer);
  (*server)->stop();
}

}  // namespace
}  // namespace halyx
