// A stand-in for ffmpeg, ffprobe or any other child program, for tests on every platform.
// Tests copy this program under the name they need and write beside the copy what it is to do:
// `<copy without .exe>.fake.json` (see fixtures::FakeTool, which writes it). Windows runs only
// executables, so these fakes replace shell scripts there and here alike.
//
// The file holds steps run "first" on every call, then rules tried in order; the first whose
// conditions the arguments meet runs its steps, and "otherwise" runs when none does. "terminate"
// runs when the program is asked to end (SIGTERM; on Windows the WM_CLOSE that QProcess::terminate
// posts), after which the step that was waiting goes on unless the terminate steps exit.
//
// Plain C++ with no Qt, linked statically on Windows: a copy in any folder starts without DLLs.
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#else
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#endif

namespace {

using Json = nlohmann::json;

struct Call {
  std::vector<std::string> args;  // UTF-8, without the program
  std::string out;                // the last argument (an ffmpeg call's output)
  std::string in;                 // the argument after the last -i
  int status = 0;                 // exit code of the last `run`, the default exit code
};

#ifdef _WIN32
std::wstring wide(const std::string& text) {
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring result(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size);
  return result;
}

std::string utf8(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size,
                      nullptr, nullptr);
  return result;
}
#endif

FILE* open_file(const std::string& path, const char* mode) {
#ifdef _WIN32
  return _wfopen(wide(path).c_str(), wide(mode).c_str());
#else
  return std::fopen(path.c_str(), mode);
#endif
}

bool exists(const std::string& path) {
  FILE* file = open_file(path, "rb");
  if (file != nullptr) {
    std::fclose(file);
  }
  return file != nullptr;
}

// This program's own path, wherever the test copied it.
std::string own_path() {
#ifdef _WIN32
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return utf8(path);
#else
  std::string path(4096, '\0');
  const ssize_t size = readlink("/proc/self/exe", path.data(), path.size());
  path.resize(size > 0 ? static_cast<size_t>(size) : 0);
  return path;
#endif
}

std::string config_path() {
  std::string path = own_path();
  const std::string exe = ".exe";
  if (path.size() > exe.size() && path.compare(path.size() - exe.size(), exe.size(), exe) == 0) {
    path.resize(path.size() - exe.size());
  }
  return path + ".fake.json";
}

// ---- Being asked to end ----------------------------------------------------------------------

#ifdef _WIN32
bool listening = false;

void listen_for_terminate() {
  MSG message;
  // A thread gets its message queue on its first call into it; QProcess::terminate posts to it.
  PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
  listening = true;
}

bool terminate_asked() {
  MSG message;
  bool asked = false;
  while (listening && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    asked = asked || message.message == WM_CLOSE;
  }
  return asked;
}
#else
volatile std::sig_atomic_t asked_flag = 0;

void listen_for_terminate() {
  std::signal(SIGTERM, [](int) { asked_flag = 1; });
}

bool terminate_asked() {
  const bool asked = asked_flag != 0;
  asked_flag = 0;
  return asked;
}
#endif

// ---- Children ----------------------------------------------------------------------------------

#ifdef _WIN32
std::wstring quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) {
    return arg;
  }
  std::wstring result = L"\"";
  size_t slashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
    } else if (c == L'"') {
      result.append(slashes * 2 + 1, L'\\');
      slashes = 0;
    } else {
      slashes = 0;
    }
    result += c;
  }
  result.append(slashes, L'\\');
  return result + L"\"";
}

// Runs `program` on our standard handles and returns its exit code. The child sits in a job
// that ends it when this process ends, as a killed fake must not leave it running.
int run_child(const std::string& program, const std::vector<std::string>& args) {
  std::wstring line = quoted(wide(program));
  for (const std::string& arg : args) {
    line += L' ' + quoted(wide(arg));
  }
  static const HANDLE job = [] {
    const HANDLE created = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(created, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return created;
  }();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(wide(program).c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                      nullptr, nullptr, &startup, &info)) {
    std::fprintf(stderr, "fake tool: cannot start %s\n", program.c_str());
    return 127;
  }
  AssignProcessToJobObject(job, info.hProcess);
  ResumeThread(info.hThread);
  WaitForSingleObject(info.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return static_cast<int>(code);
}

[[noreturn]] void exec_child(const std::string& program, const std::vector<std::string>& args) {
  std::exit(run_child(program, args));
}
#else
std::vector<char*> argv_of(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  return argv;
}

int run_child(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv = argv_of(program, args);
  const pid_t child = fork();
  if (child == 0) {
    // A killed fake must not leave the child running.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  while (child > 0 && waitpid(child, &status, 0) < 0) {
  }
  return child > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : 127;
}

// Replaces this process, so that the program runs as the one the caller started.
[[noreturn]] void exec_child(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv = argv_of(program, args);
  execv(program.c_str(), argv.data());
  std::fprintf(stderr, "fake tool: cannot start %s\n", program.c_str());
  std::_Exit(127);
}
#endif

[[noreturn]] void crash([[maybe_unused]] int signal_number,
                        [[maybe_unused]] std::uint32_t windows_code) {
#ifdef _WIN32
  // The exit code the exception would end the process with, without the debugger that a real
  // one would wake under Wine.
  TerminateProcess(GetCurrentProcess(), windows_code);
#else
  std::signal(signal_number, SIG_DFL);
  raise(signal_number);
#endif
  std::abort();
}

// ---- Steps
// ---------------------------------------------------------------------------------------

std::string joined(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) {
    text += (text.empty() ? "" : " ") + arg;
  }
  return text;
}

// `{out}`, `{in}`, `{args}` and `{pid}` in a step's text become the call's own.
std::string expand(std::string text, const Call& call) {
#ifdef _WIN32
  const std::string pid = std::to_string(GetCurrentProcessId());
#else
  const std::string pid = std::to_string(getpid());
#endif
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"{out}", call.out},
                                   {"{in}", call.in},
                                   {"{args}", joined(call.args)},
                                   {"{pid}", pid}}) {
    for (size_t at = text.find(key); at != std::string::npos;
         at = text.find(key, at + value.size())) {
      text.replace(at, key.size(), value);
    }
  }
  return text;
}

void put(FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// Writes the file at once, so that lines of calls running side by side never mix.
void write_file(const std::string& path, const std::string& bytes, const char* mode) {
  FILE* file = open_file(path, mode);
  if (file == nullptr) {
    std::fprintf(stderr, "fake tool: cannot write %s\n", path.c_str());
    std::exit(126);
  }
  put(file, bytes);
  std::fclose(file);
}

void run_steps(const Json& steps, Call& call, const Json& on_terminate);

// Waits until `done` holds (never, without one), answering requests to end meanwhile.
template <typename Done>
void wait(Done done, Call& call, const Json& on_terminate) {
  while (!done()) {
    if (terminate_asked()) {
      run_steps(on_terminate, call, Json::array());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void run_step(const Json& step, Call& call, const Json& on_terminate) {
  const std::string op = step.at("op");
  const auto text = [&](const char* key) { return expand(step.value(key, ""), call); };
  if (op == "out" || op == "err") {
    std::string bytes;
    for (int i = step.value("repeat", 1); i > 0; --i) {
      bytes += text("text");
    }
    put(op == "out" ? stdout : stderr, bytes);
  } else if (op == "out_args") {
    std::string bytes;
    for (const std::string& arg : call.args) {
      bytes += text("before") + arg + text("after");
    }
    put(stdout, bytes);
  } else if (op == "append" || op == "write") {
    if (!step.contains("if_exists") || exists(text("if_exists"))) {
      write_file(text("file"), text("text"), op == "append" ? "ab" : "wb");
    }
  } else if (op == "fill") {
    write_file(text("file"), std::string(step.at("size").get<size_t>(), '\0'), "wb");
  } else if (op == "log_args") {
    std::string lines;
    for (const std::string& arg : call.args) {
      lines += arg + "\n";
    }
    write_file(text("file"), lines + "--\n", "ab");
  } else if (op == "sleep") {
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::duration<double>(step.at("seconds").get<double>());
    wait([&] { return std::chrono::steady_clock::now() >= until; }, call, on_terminate);
  } else if (op == "hang") {
    wait([] { return false; }, call, on_terminate);
  } else if (op == "every") {
    for (;;) {
      put(stdout, text("text"));
      const auto until = std::chrono::steady_clock::now() +
                         std::chrono::duration<double>(step.at("seconds").get<double>());
      wait([&] { return std::chrono::steady_clock::now() >= until; }, call, on_terminate);
    }
  } else if (op == "wait_for") {
    const std::string path = text("file");
    wait([&] { return exists(path); }, call, on_terminate);
  } else if (op == "exit") {
    std::exit(step.at("code").get<int>());
  } else if (op == "exit_status") {
    std::exit(call.status);
  } else if (op == "crash") {
    crash(step.at("signal").get<int>(), step.at("windows_code").get<std::uint32_t>());
  } else if (op == "run" || op == "exec") {
    std::vector<std::string> args = call.args;
    if (step.contains("args")) {
      args.clear();
      for (const Json& arg : step.at("args")) {
        args.push_back(expand(arg.get<std::string>(), call));
      }
    }
    std::fflush(nullptr);
    if (op == "exec") {
      exec_child(text("program"), args);
    }
    call.status = run_child(text("program"), args);
  } else {
    std::fprintf(stderr, "fake tool: unknown step %s\n", op.c_str());
    std::exit(125);
  }
}

void run_steps(const Json& steps, Call& call, const Json& on_terminate) {
  for (const Json& step : steps) {
    run_step(step, call, on_terminate);
  }
}

bool matches(const Json& rule, const Call& call) {
  for (const Json& wanted : rule.value("args", Json::array())) {
    bool found = false;
    for (const std::string& arg : call.args) {
      found = found || arg == wanted.get<std::string>();
    }
    if (!found) {
      return false;
    }
  }
  return joined(call.args).find(rule.value("contains", "")) != std::string::npos &&
         call.out.find(rule.value("last_contains", "")) != std::string::npos;
}

std::vector<std::string> arguments(int argc, char** argv) {
  std::vector<std::string> args;
#ifdef _WIN32
  (void)argc;
  (void)argv;
  int count = 0;
  wchar_t** wide_args = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 1; i < count; ++i) {
    args.push_back(utf8(wide_args[i]));
  }
  LocalFree(wide_args);
#else
  args.assign(argv + 1, argv + argc);
#endif
  return args;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // Bytes out as given: no line-break translation.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  Call call;
  call.args = arguments(argc, argv);
  if (!call.args.empty()) {
    call.out = call.args.back();
  }
  for (size_t i = 0; i + 1 < call.args.size(); ++i) {
    if (call.args[i] == "-i") {
      call.in = call.args[i + 1];
    }
  }

  std::string text;
  if (FILE* file = open_file(config_path(), "rb")) {
    char buffer[65536];
    for (size_t read; (read = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
      text.append(buffer, read);
    }
    std::fclose(file);
  }
  const Json config = Json::parse(text, nullptr, false);
  if (config.is_discarded()) {
    std::fprintf(stderr, "fake tool: no readable %s\n", config_path().c_str());
    return 124;
  }
  const Json on_terminate = config.value("terminate", Json::array());
  if (!on_terminate.empty()) {
    listen_for_terminate();
  }
  run_steps(config.value("first", Json::array()), call, on_terminate);
  for (const Json& rule : config.value("rules", Json::array())) {
    if (matches(rule, call)) {
      run_steps(rule.at("steps"), call, on_terminate);
      return call.status;
    }
  }
  run_steps(config.value("otherwise", Json::array()), call, on_terminate);
  return call.status;
}
