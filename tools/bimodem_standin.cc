// A stand-in for the Bimodem transfer program, for the end-to-end tests and the demo. The door
// runs it as its BimodemProgram in the run's temporary directory. It honours the same files as
// the real program: it reads the private BIMODEM.CFG of its working directory (upload directory,
// log file and send list), "sends" every file of the send list by reporting it as sent in the
// log, and "receives" the files named by its own environment into the upload directory with
// their description records in the description file named on its command line. It tells the
// caller what it does over the inherited port.
//
// Its environment:
//   STANDIN_UPLOADS  files to deliver: "NAME=size=description;NAME2=size=description2"; the
//                    description may be empty (then no description record is written); size in
//                    bytes, the contents are the name's first letter repeated.
//   STANDIN_RECORD   a host file; the arguments (one a line) and "cwd=" with the host working
//                    directory are written there, and "signal=SIGTERM" (or SIGHUP) when that
//                    signal ends the hold.
//   STANDIN_HOLD     seconds to stay on after the transfer (its log and descriptions written),
//                    as a transfer program that the door may have to stop. SIGTERM and SIGHUP
//                    end it there, as their default actions do.
//   STANDIN_MARK     a host file, created with the stand-in's process id in it once it holds
//                    (complete when it appears), so that a test knows when to signal.
//   STANDIN_RELEASE  a host file: the hold ends as soon as it exists (a test that acts while the
//                    transfer program runs lets it go on when it is done).
//   STANDIN_LATE_UPLOADS
//                    files to deliver, as STANDIN_UPLOADS, when the hold is over and the
//                    stand-in is still alive: an upload that arrives only if nobody stopped it.
//   STANDIN_SAY      bytes to send over the port once the transfer is complete, with %XX for
//                    the byte of hexadecimal value XX ("A%FFB%0D").
//   STANDIN_HEAR     a host file; after saying its words the stand-in reads from the port until
//                    a CR or LF has come (or 10 s have passed) and writes every byte it got there.
//   STANDIN_REPLY    bytes to send, as STANDIN_SAY, once it has heard the caller.
//   STANDIN_END      how it ends once the transfer is complete: "exit:N" with exit code N,
//                    "signal:N" killed by signal N (unset: exit code 0).
//   ULD_FOSSIL_<n>   the port endpoint of "/L <n+1>": "fd:N", "telnet:fd:N" or a device path.
//   ULD_DRIVE_<L>    the drive map for the DOS paths in the files.
// Always ends with exit code 0.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/files/paths.h"

namespace {

// Bimodem's configuration: three 80-character DOS paths.
constexpr std::size_t kCfgUploadDir = 121;
constexpr std::size_t kCfgLogFile = 201;
constexpr std::size_t kCfgSendList = 281;
constexpr std::size_t kCfgFieldWidth = 80;

// The send list: 248-byte records, the path at 8.
constexpr std::size_t kSendRecordSize = 248;
constexpr std::size_t kSendPath = 8;
constexpr std::size_t kSendPathWidth = 80;

// The description file: 236-byte records, direction at 8, name at 9, description at 89.
constexpr std::size_t kDesRecordSize = 236;
constexpr std::size_t kDesDirection = 8;
constexpr std::size_t kDesName = 9;
constexpr std::size_t kDesDescription = 89;
constexpr std::size_t kDesFieldWidth = 80;

// The log line: direction in column 12, rate in columns 31-35, name from column 43.
constexpr std::size_t kLogDirection = 11;
constexpr std::size_t kLogRate = 30;
constexpr std::size_t kLogName = 42;

std::string Trim(const std::string& s) {
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}

std::string Field(const std::string& record, std::size_t at, std::size_t width) {
  if (at >= record.size()) return {};
  return Trim(record.substr(at, width));
}

std::string Padded(const std::string& s, std::size_t width) {
  std::string out = s.substr(0, width);
  out.resize(width, ' ');
  return out;
}

bool ReadFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  out = all.str();
  return true;
}

// The host path of a DOS path; empty when it lies on no drive.
std::string Host(const std::string& dos_path) {
  std::string host;
  if (!platform::ResolvePath(dos_path, host).ok()) return {};
  return host;
}

// `text` with every %XX turned into the byte of hexadecimal value XX.
std::string Unescaped(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::strtoul(text.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The caller's line: the descriptor of the port, or -1 when there is none to speak over.
class Port {
 public:
  explicit Port(int port_number) {
    if (port_number < 1) return;
    const std::string name = "ULD_FOSSIL_" + std::to_string(port_number - 1);
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return;  // never the host's own serial port
    std::string endpoint = value;
    if (endpoint.rfind("telnet:", 0) == 0) endpoint = endpoint.substr(7);
    if (endpoint.rfind("fd:", 0) == 0) {
      fd_ = std::atoi(endpoint.c_str() + 3);
    } else {
      fd_ = ::open(endpoint.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
      owned_ = fd_ >= 0;
    }
  }
  ~Port() {
    if (owned_) ::close(fd_);
  }
  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;

  // What the caller sends, up to its first CR or LF, waiting at most `seconds` in all.
  std::string Hear(int seconds) {
    std::string heard;
    if (fd_ < 0) return heard;
    const time_t give_up = ::time(nullptr) + seconds;
    while (heard.find_first_of("\r\n") == std::string::npos && ::time(nullptr) < give_up) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      char buffer[256];
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // the line is gone
      heard.append(buffer, static_cast<std::size_t>(n));
    }
    return heard;
  }

  void Say(const std::string& text) {
    if (fd_ < 0) return;
    std::string_view rest = text;
    while (!rest.empty()) {
      ssize_t n = ::write(fd_, rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // the caller has gone: the transfer goes on regardless
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_ = -1;
  bool owned_ = false;
};

struct Upload {
  std::string name;
  std::size_t size = 0;
  std::string description;
};

std::vector<Upload> UploadsFromEnvironment(const char* variable) {
  std::vector<Upload> uploads;
  const char* value = std::getenv(variable);
  if (value == nullptr) return uploads;
  std::stringstream list(value);
  std::string item;
  while (std::getline(list, item, ';')) {
    if (item.empty()) continue;
    Upload u;
    const std::size_t first = item.find('=');
    const std::size_t second = first == std::string::npos ? first : item.find('=', first + 1);
    u.name = item.substr(0, first);
    if (first != std::string::npos) {
      u.size = static_cast<std::size_t>(
          std::strtoul(item.substr(first + 1, second - first - 1).c_str(), nullptr, 10));
    }
    if (second != std::string::npos) u.description = item.substr(second + 1);
    uploads.push_back(u);
  }
  return uploads;
}

std::string LogLine(char direction, std::size_t bytes, long cps, const std::string& name) {
  std::string line(kLogName, ' ');
  std::snprintf(line.data(), line.size(), "%10zu", bytes);
  line[10] = ' ';  // snprintf's terminator
  line[kLogDirection] = direction;
  char rate[24];
  std::snprintf(rate, sizeof rate, "%5ld", cps);
  line.replace(kLogRate, 5, std::string_view(rate).substr(0, 5));
  line.replace(kLogRate + 6, 3, "cps");
  return line + name + " ok\r\n";
}

// Receives `uploads` into the upload directory: the files, their description records and,
// with the lines already in `log`, the log.
void Deliver(Port& port, const std::vector<Upload>& uploads, const std::string& upload_host,
             long cps, const std::string& des_name, std::string& log, const std::string& log_file) {
  std::string des;
  for (const Upload& u : uploads) {
    port.Say("BiModem stand-in: receiving " + u.name + "\r\n");
    std::ofstream(upload_host + "/" + u.name, std::ios::binary)
        << std::string(u.size, u.name.empty() ? 'x' : u.name[0]);
    log += LogLine('R', u.size, cps, u.name);
    if (!u.description.empty()) {
      std::string rec(kDesRecordSize, ' ');
      rec[kDesDirection] = 'R';
      rec.replace(kDesName, kDesFieldWidth, Padded(u.name, kDesFieldWidth));
      rec.replace(kDesDescription, kDesFieldWidth, Padded(u.description, kDesFieldWidth));
      des += rec;
    }
  }
  if (!des.empty()) {
    std::ofstream(Host(des_name), std::ios::binary | std::ios::app) << des;
  }
  if (!log_file.empty()) {
    std::ofstream(Host(log_file), std::ios::binary | std::ios::app) << log;
  }
}

// The record, open for appending while the stand-in holds; -1 without one.
int g_record_fd = -1;

// Notes in the record which signal ended the hold, then lets the signal end the stand-in.
extern "C" void RecordSignal(int sig) {
  const char* text = sig == SIGTERM ? "signal=SIGTERM\n" : "signal=SIGHUP\n";
  if (g_record_fd >= 0) {
    ssize_t ignored = ::write(g_record_fd, text, std::strlen(text));
    (void)ignored;
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string des_name = "BIMODEM.DES";
  int port_number = 0;
  long baud = 2400;
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "/\x10") des_name = args[i + 1];
    if (args[i] == "/L" || args[i] == "/l") port_number = std::atoi(args[i + 1].c_str());
    if (args[i] == "/B" || args[i] == "/b") baud = std::atol(args[i + 1].c_str());
  }

  if (const char* record = std::getenv("STANDIN_RECORD")) {
    std::ofstream out(record, std::ios::binary);
    for (const auto& a : args) out << a << "\n";
    char cwd[4096] = {};
    if (::getcwd(cwd, sizeof cwd) == nullptr) cwd[0] = '\0';
    out << "cwd=" << cwd << "\n";
  }

  Port port(port_number);
  std::string cfg;
  if (!ReadFile("BIMODEM.CFG", cfg)) {
    port.Say("BiModem stand-in: no BIMODEM.CFG here\r\n");
    return 0;
  }
  const std::string upload_dir = Field(cfg, kCfgUploadDir, kCfgFieldWidth);
  const std::string log_file = Field(cfg, kCfgLogFile, kCfgFieldWidth);
  const std::string send_list = Field(cfg, kCfgSendList, kCfgFieldWidth);
  const long cps = baud > 0 ? baud / 10 : 1;

  std::string log;
  std::string list;
  if (!send_list.empty()) ReadFile(Host(send_list), list);
  for (std::size_t at = 0; at + kSendRecordSize <= list.size(); at += kSendRecordSize) {
    const std::string path = Field(list, at + kSendPath, kSendPathWidth);
    // Only the size is needed: large downloads are not read.
    std::error_code missing;
    std::uintmax_t size = std::filesystem::file_size(Host(path), missing);
    if (missing) size = 0;
    port.Say("BiModem stand-in: sending " + path + "\r\n");
    log += LogLine('S', static_cast<std::size_t>(size), cps, path);
  }

  const std::string upload_host = Host(upload_dir.empty() ? std::string(".") : upload_dir);
  Deliver(port, UploadsFromEnvironment("STANDIN_UPLOADS"), upload_host, cps, des_name, log,
          log_file);
  port.Say("BiModem stand-in: transfer complete\r\n");
  if (const char* say = std::getenv("STANDIN_SAY")) port.Say(Unescaped(say));
  if (const char* hear = std::getenv("STANDIN_HEAR")) {
    std::ofstream(hear, std::ios::binary) << port.Hear(10);
    if (const char* reply = std::getenv("STANDIN_REPLY")) port.Say(Unescaped(reply));
  }

  if (const char* hold = std::getenv("STANDIN_HOLD")) {
    if (const char* record = std::getenv("STANDIN_RECORD")) {
      g_record_fd = ::open(record, O_WRONLY | O_APPEND | O_CLOEXEC);
      for (int sig : {SIGTERM, SIGHUP}) ::signal(sig, &RecordSignal);
    }
    if (const char* mark = std::getenv("STANDIN_MARK")) {
      // Written aside and renamed, so that the mark is whole when it appears.
      const std::string part = std::string(mark) + ".part";
      std::ofstream(part, std::ios::binary) << ::getpid() << "\n";
      std::rename(part.c_str(), mark);
    }
    const char* release = std::getenv("STANDIN_RELEASE");
    if (release == nullptr) {
      timespec left{std::atol(hold), 0};
      while (::clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {
      }
    } else {
      // Looks for the release file every 20 ms, for at most the hold's seconds.
      for (long ticks = std::atol(hold) * 50; ticks > 0 && ::access(release, F_OK) != 0; --ticks) {
        timespec tick{0, 20 * 1000 * 1000};
        while (::clock_nanosleep(CLOCK_MONOTONIC, 0, &tick, &tick) == EINTR) {
        }
      }
    }
    const std::vector<Upload> late = UploadsFromEnvironment("STANDIN_LATE_UPLOADS");
    log.clear();
    if (!late.empty()) Deliver(port, late, upload_host, cps, des_name, log, log_file);
  }
  if (const char* end = std::getenv("STANDIN_END")) {
    const std::string how = end;
    if (how.starts_with("exit:")) return std::atoi(how.c_str() + 5);
    if (how.starts_with("signal:")) {
      const int sig = std::atoi(how.c_str() + 7);
      ::signal(sig, SIG_DFL);
      ::raise(sig);
    }
  }
  return 0;
}
