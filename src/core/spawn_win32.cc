#include <windows.h>

#include <atomic>
#include <cstring>

#include "core/spawn.h"
#include "core/text_win32.h"
#include "core/windows_rules.h"

namespace dravix {
namespace {

using Clock = std::chrono::steady_clock;

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = other.handle_;
      other.handle_ = nullptr;
    }
    return *this;
  }
  HANDLE get() const { return handle_; }
  bool open() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  void reset() {
    if (open()) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

[[noreturn]] void fail(const std::string& what) {
  throw SystemError(static_cast<int>(GetLastError()), what);
}

// A pipe whose write end the child inherits and whose read end it does not.
struct Pipe {
  Handle read_end;
  Handle write_end;
};

Pipe make_pipe() {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE read_end;
  HANDLE write_end;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) fail("");
  Pipe pipe{Handle(read_end), Handle(write_end)};
  if (!SetHandleInformation(pipe.read_end.get(), HANDLE_FLAG_INHERIT, 0)) fail("");
  return pipe;
}

// The standard input the child shares with the hook, as an inheritable handle of its own; the
// null device when the hook has none.
Handle inheritable_stdin() {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE copy = nullptr;
  if (in != nullptr && in != INVALID_HANDLE_VALUE &&
      DuplicateHandle(GetCurrentProcess(), in, GetCurrentProcess(), &copy, 0, TRUE,
                      DUPLICATE_SAME_ACCESS)) {
    return Handle(copy);
  }
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  return Handle(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                            OPEN_EXISTING, 0, nullptr));
}

// The attribute list that hands the child exactly the listed handles and nothing else the hook
// holds.
class HandleList {
 public:
  explicit HandleList(HANDLE* handles, size_t count) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    buffer_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data());
    if (!InitializeProcThreadAttributeList(list_, 1, 0, &size)) fail("");
    initialised_ = true;
    if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                   count * sizeof(HANDLE), nullptr, nullptr)) {
      fail("");
    }
  }
  ~HandleList() {
    if (initialised_) DeleteProcThreadAttributeList(list_);
  }
  HandleList(const HandleList&) = delete;
  HandleList& operator=(const HandleList&) = delete;
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::string buffer_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
  bool initialised_ = false;
};

// One thread per pipe reads it to its end, keeping what it is asked to keep.
struct Drain {
  HANDLE pipe;
  std::string* keep;
};

DWORD WINAPI drain(void* argument) {
  const Drain* task = static_cast<const Drain*>(argument);
  char buffer[65536];
  DWORD n = 0;
  while (ReadFile(task->pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) {
    if (task->keep != nullptr) task->keep->append(buffer, n);
  }
  return 0;
}

DWORD milliseconds_left(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() <= 0 ? 0 : static_cast<DWORD>(left.count());
}

}  // namespace

bool entry_exists(const std::string& path) {
  if (GetFileAttributesW(to_wide(path).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
      error == ERROR_INVALID_NAME) {
    return false;
  }
  throw SystemError(static_cast<int>(error), path);
}

ChildOutcome run_drained(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                         const InterruptCheck&, std::string* output) {
  for (const std::string& arg : argv) {
    if (arg.find('\0') != std::string::npos) throw EmbeddedNulError();
  }
  std::wstring command_line = to_wide(windows_command_line(argv));
  Pipe out = make_pipe();
  Pipe err = make_pipe();
  Handle in = inheritable_stdin();
  HANDLE inherited[3] = {in.get(), out.write_end.get(), err.write_end.get()};
  const HandleList list(inherited, in.open() ? 3 : 2);

  STARTUPINFOEXW startup;
  std::memset(&startup, 0, sizeof startup);
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = in.open() ? in.get() : nullptr;
  startup.StartupInfo.hStdOutput = out.write_end.get();
  startup.StartupInfo.hStdError = err.write_end.get();
  startup.lpAttributeList = list.get();
  // The child runs in a job object of its own, and so does everything it starts (unless it asks
  // to break away), so that a time-out ends them all. The job is not killed when its handle
  // closes: what a child that ended in time leaves behind is not touched. Where no job can be
  // made or joined (a Windows without nested jobs, inside a job that forbids it), only the child
  // is ended at the time-out.
  Handle job(CreateJobObjectW(nullptr, nullptr));
  PROCESS_INFORMATION started;
  // No console window of the child's own; the environment and working directory are the hook's.
  // It starts suspended, so that it is in the job before it can start anything.
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE,
                      CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT |
                          CREATE_SUSPENDED,
                      nullptr, nullptr, &startup.StartupInfo, &started)) {
    fail(argv.empty() ? "" : argv[0]);
  }
  const Handle process(started.hProcess);
  const Handle thread(started.hThread);
  if (job.open() && !AssignProcessToJobObject(job.get(), process.get())) job.reset();
  if (ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
    const DWORD error = GetLastError();
    TerminateProcess(process.get(), 1);
    WaitForSingleObject(process.get(), INFINITE);
    throw SystemError(static_cast<int>(error), argv.empty() ? "" : argv[0]);
  }
  out.write_end.reset();
  err.write_end.reset();
  in.reset();

  Drain tasks[2] = {{out.read_end.get(), output}, {err.read_end.get(), nullptr}};
  Handle readers[2];
  for (int i = 0; i < 2; ++i) {
    readers[i] = Handle(CreateThread(nullptr, 0, drain, &tasks[i], 0, nullptr));
    if (!readers[i].open()) {
      if (job.open()) TerminateJobObject(job.get(), 1);
      TerminateProcess(process.get(), 1);
      WaitForSingleObject(process.get(), INFINITE);
      for (int j = 0; j < i; ++j) {
        while (WaitForSingleObject(readers[j].get(), 20) == WAIT_TIMEOUT) {
          CancelSynchronousIo(readers[j].get());
        }
      }
      fail("");
    }
  }

  const Clock::time_point deadline = Clock::now() + limit;
  bool timed_out = WaitForSingleObject(process.get(), milliseconds_left(deadline)) != WAIT_OBJECT_0;
  if (!timed_out) {
    // The pipes close when every process holding them has ended (a grandchild may hold them).
    HANDLE waiting[2] = {readers[0].get(), readers[1].get()};
    timed_out =
        WaitForMultipleObjects(2, waiting, TRUE, milliseconds_left(deadline)) != WAIT_OBJECT_0;
  }
  if (timed_out) {
    if (job.open()) TerminateJobObject(job.get(), 1);
    TerminateProcess(process.get(), 1);
  }
  WaitForSingleObject(process.get(), INFINITE);
  for (Handle& reader : readers) {
    // A reader still waiting on a pipe a grandchild holds is cut off (again, should the cut come
    // before its read has begun).
    while (WaitForSingleObject(reader.get(), 20) == WAIT_TIMEOUT) CancelSynchronousIo(reader.get());
  }
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  return {timed_out, static_cast<int>(code)};
}

}  // namespace dravix
