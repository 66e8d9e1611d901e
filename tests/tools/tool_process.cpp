// Runs the tavrelo tool as a separate program. Its output goes to files, not
// pipes, so that neither stream can fill up and stall the other.
#include "tools/tool_process.h"

#include <stdexcept>

#include <cstdio>

#include "tool.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#endif

#include "support/scratch_directory.h"

namespace tavrelo::testing {
namespace {

#ifdef _WIN32
// Converts in two calls: the first only measures, the second fills. The length is passed
// explicitly, so the size counts no terminator and matches the string exactly. Empty input returns
// early because MultiByteToWideChar treats a length of zero as an error.
std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int size = MultiByteToWideChar(
      CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                      wide.data(), size);
  return wide;
}

// The quoting that the C runtime's command-line splitting undoes.
void AppendQuoted(const std::wstring& argument, std::wstring& commandLine) {
  commandLine += L' ';
  // An empty argument must be quoted or it would vanish from the line. Without quotes, blanks or
  // tabs, backslashes are literal and need no doubling.
  if (!argument.empty() &&
      argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    commandLine += argument;
    return;
  }
  commandLine += L'"';
  // Backslashes are held back until the next character is known, because only a run before a quote
  // is special. There n become 2n + 1: a\"b turns into a\\\"b. Before any other character the run
  // is written unchanged.
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') backslashes = backslashes * 2 + 1;
    commandLine.append(backslashes, L'\\');
    backslashes = 0;
    commandLine += c;
  }
  commandLine.append(backslashes * 2, L'\\');
  commandLine += L'"';
}

HANDLE InheritableFile(const std::filesystem::path& path) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(path.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                     &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Wine shows the Unix root as drive Z:.
constexpr wchar_t kFullDevice[] = L"Z:\\dev\\full";

HANDLE InheritableSink(RunOptions::Sink sink,
                       const std::filesystem::path& capture) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  switch (sink) {
    case RunOptions::Sink::kCaptured:
      return InheritableFile(capture);
    case RunOptions::Sink::kFullDevice:
      return CreateFileW(kFullDevice, GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    case RunOptions::Sink::kClosedPipe: {
      HANDLE reader = nullptr;
      HANDLE writer = nullptr;
      if (!CreatePipe(&reader, &writer, &inherit, 0)) {
        return INVALID_HANDLE_VALUE;
      }
      CloseHandle(reader);
      return writer;
    }
  }
  return INVALID_HANDLE_VALUE;
}
#else
// Opens what the child's descriptor `target` is to be; -1 when it cannot.
int OpenSink(RunOptions::Sink sink, const std::filesystem::path& capture) {
  switch (sink) {
    case RunOptions::Sink::kCaptured:
      return ::open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                    0600);
    case RunOptions::Sink::kFullDevice:
      return ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    case RunOptions::Sink::kClosedPipe: {
      int ends[2];
      if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
      ::close(ends[0]);
      return ends[1];
    }
  }
  return -1;
}
#endif

}  // namespace

std::string Utf8Path(const std::filesystem::path& path) {
  const std::u8string utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
}

std::string FirstTerminalControl(std::string_view output) {
  const auto hex = [](unsigned value, int digits) {
    std::string out;
    // Writes the highest digit first and keeps leading zeros: 0x1B with 4 digits gives 001B.
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
      out += "0123456789ABCDEF"[(value >> shift) & 0xF];
    }
    return out;
  };
  for (std::size_t i = 0; i < output.size();) {
    const auto lead = static_cast<unsigned char>(output[i]);
    // Length 0 marks a byte that cannot start a sequence: a trail byte, 0xC0 or 0xC1 (overlong
    // forms), or 0xF5 and up (beyond U+10FFFF).
    const std::size_t length = lead < 0x80                   ? 1
                               : lead >= 0xC2 && lead < 0xE0 ? 2
                               : lead >= 0xE0 && lead < 0xF0 ? 3
                               : lead >= 0xF0 && lead < 0xF5 ? 4
                                                             : 0;
    // The shifted mask strips the length bits: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. So C2 9B
    // decodes to 2 * 64 + 0x1B = 0x9B, a C1 control.
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      // Past the end the trail reads as 0, which fails the test below, so a sequence cut short is
      // reported at its lead byte.
      const auto trail =
          i + k < output.size() ? static_cast<unsigned char>(output[i + k]) : 0;
      if ((trail & 0xC0) != 0x80) {
        // No four-byte sequence can decode to this value, so it can stand for a broken one.
        c = 0xFFFFFFFF;
        break;
      }
      c = (c << 6) | (trail & 0x3F);
    }
    const std::string where = " at byte " + std::to_string(i);
    if (length == 0 || c == 0xFFFFFFFF) return "byte 0x" + hex(lead, 2) + where;
    // Tab and CR count as controls here too; only LF passes.
    const bool control = (c < 0x20 && c != '\n') || (c >= 0x7F && c <= 0x9F) ||
                         c == 0x061C || c == 0x200E || c == 0x200F ||
                         (c >= 0x202A && c <= 0x202E) ||
                         (c >= 0x2066 && c <= 0x2069);
    if (control) return "U+" + hex(c, 4) + where;
    i += length;
  }
  return "";
}

bool FullDeviceAvailable() {
#ifdef _WIN32
  const HANDLE device = CreateFileW(
      kFullDevice, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (device == INVALID_HANDLE_VALUE) return false;
  CloseHandle(device);
  return true;
#else
  return ::access("/dev/full", W_OK) == 0;
#endif
}

// Starts from the running executable's own path, so the working directory does not matter.
std::filesystem::path ToolPath() {
#ifdef _WIN32
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return std::filesystem::path(self).parent_path() / L"tavrelo.exe";
#else
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() /
         "tavrelo";
#endif
}

namespace {

// One of this process's standard streams sent to a file while it lives.
class Redirected {
 public:
  Redirected(std::FILE* stream, const std::filesystem::path& file)
      : stream_(stream) {
    std::fflush(stream_);
#ifdef _WIN32
    // Appending, so that two streams sent to one file keep their order:
    // by the system, not the C runtime, since the tool writes with
    // WriteFile.
    const HANDLE append = CreateFileW(
        file.wstring().c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
        FILE_ATTRIBUTE_NORMAL, nullptr);
    const int target = _open_osfhandle(reinterpret_cast<intptr_t>(append),
                                       _O_APPEND | _O_BINARY);
    saved_ = _dup(_fileno(stream_));
    _dup2(target, _fileno(stream_));
    _close(target);
#else
    // Appending, so that two streams sent to one file keep their order.
    const int target =
        ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    saved_ = ::dup(fileno(stream_));
    ::dup2(target, fileno(stream_));
    ::close(target);
#endif
  }
  ~Redirected() {
    std::fflush(stream_);
#ifdef _WIN32
    _dup2(saved_, _fileno(stream_));
    _close(saved_);
#else
    ::dup2(saved_, fileno(stream_));
    ::close(saved_);
#endif
  }
  Redirected(const Redirected&) = delete;
  Redirected& operator=(const Redirected&) = delete;

 private:
  std::FILE* stream_;
  int saved_ = -1;
};

#ifndef _WIN32
pid_t Spawn(const std::filesystem::path& program,
            const std::vector<std::string>& arguments,
            const std::filesystem::path& outPath,
            const std::filesystem::path& errPath) {
  std::vector<std::string> owned{program.string()};
  owned.insert(owned.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : owned) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t child = 0;
  const int failed =
      posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) throw std::runtime_error("cannot start " + program.string());
  return child;
}

int WaitFor(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
#endif

}  // namespace

ProgramRun RunToolHere(const std::vector<std::string>& arguments,
                       bool oneStream) {
  const ScratchDirectory outputs;
  ProgramRun run;
  {
    const Redirected out(stdout, outputs.path() / "stdout");
    const Redirected err(stderr,
                         outputs.path() / (oneStream ? "stdout" : "stderr"));
    run.exitCode = tool::RunTool(arguments);
  }
  run.out = outputs.ReadFile("stdout");
  if (!oneStream) run.err = outputs.ReadFile("stderr");
  return run;
}

StartedTool::StartedTool(const std::vector<std::string>& arguments) {
#ifdef _WIN32
  std::wstring commandLine = L"\"" + ToolPath().wstring() + L"\"";
  for (const std::string& argument : arguments) {
    AppendQuoted(Wide(argument), commandLine);
  }
  // Its output is not wanted; the console's would be shared.
  const HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
  SetHandleInformation(nul, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = nul;
  startup.hStdError = nul;
  PROCESS_INFORMATION process{};
  const BOOL started =
      CreateProcessW(ToolPath().wstring().c_str(), commandLine.data(), nullptr,
                     nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  CloseHandle(nul);
  if (!started) throw std::runtime_error("cannot start the tool");
  CloseHandle(process.hThread);
  process_ = process.hProcess;
#else
  pid_ = Spawn(ToolPath(), arguments, "/dev/null", "/dev/null");
#endif
}

StartedTool::~StartedTool() {
  if (!waited_) {
    Kill();
    Wait();
  }
#ifdef _WIN32
  CloseHandle(process_);
#endif
}

void StartedTool::Terminate() {
#ifdef _WIN32
  Kill();
#else
  ::kill(pid_, SIGTERM);
#endif
}

void StartedTool::Kill() {
#ifdef _WIN32
  TerminateProcess(process_, 128 + 9);
#else
  ::kill(pid_, SIGKILL);
#endif
}

int StartedTool::Wait() {
  if (waited_) return exitCode_;
#ifdef _WIN32
  WaitForSingleObject(process_, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  exitCode_ = static_cast<int>(code);
#else
  exitCode_ = WaitFor(pid_);
#endif
  waited_ = true;
  return exitCode_;
}

ProgramRun RunProgram(const std::filesystem::path& program,
                      const std::vector<std::string>& arguments,
                      const RunOptions& options) {
  const ScratchDirectory outputs;
  const auto outPath = outputs.path() / "stdout";
  const auto errPath = outputs.path() / "stderr";
  ProgramRun run;
#ifdef _WIN32
  std::wstring commandLine = L"\"" + program.wstring() + L"\"";
  for (const std::string& argument : arguments) {
    AppendQuoted(Wide(argument), commandLine);
  }
  const HANDLE out = InheritableSink(options.stdoutTo, outPath);
  const HANDLE err = InheritableSink(options.stderrTo, errPath);
  if (out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE) {
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    if (err != INVALID_HANDLE_VALUE) CloseHandle(err);
    throw std::runtime_error("cannot make the program's output");
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  const BOOL started =
      CreateProcessW(program.wstring().c_str(), commandLine.data(), nullptr,
                     nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  CloseHandle(out);
  CloseHandle(err);
  if (!started) throw std::runtime_error("cannot start " + program.string());
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exitCode = 0;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  run.exitCode = static_cast<int>(exitCode);
#else
  std::vector<std::string> owned{program.string()};
  owned.insert(owned.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : owned) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const int out = OpenSink(options.stdoutTo, outPath);
  const int err = OpenSink(options.stderrTo, errPath);
  if (out < 0 || err < 0) {
    if (out >= 0) ::close(out);
    if (err >= 0) ::close(err);
    throw std::runtime_error("cannot make the program's output");
  }
  const bool dropRoot = options.dropRoot && ::geteuid() == 0;
  // Between fork and exec only calls that are safe in a child of a process
  // with threads.
  const pid_t child = ::fork();
  if (child == 0) {
    if (::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0) {
      ::_exit(126);
    }
    if (options.ignoreBrokenPipe) ::signal(SIGPIPE, SIG_IGN);
    if (dropRoot && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 ||
                     ::setuid(65534) != 0)) {
      ::_exit(126);
    }
    ::execve(argv[0], argv.data(), environ);
    ::_exit(127);
  }
  ::close(out);
  ::close(err);
  if (child < 0) throw std::runtime_error("cannot start " + program.string());
  run.exitCode = WaitFor(child);
#endif
  if (options.stdoutTo == RunOptions::Sink::kCaptured) {
    run.out = outputs.ReadFile("stdout");
  }
  if (options.stderrTo == RunOptions::Sink::kCaptured) {
    run.err = outputs.ReadFile("stderr");
  }
  return run;
}

}  // namespace tavrelo::testing
