// The print hook. A handler call runs outside the lock, so a handler may call
// into the library. Calls are counted by the handler they began with, so a
// replacement waits only for calls of the handlers it replaced, never for
// ones that begin after it.
#include "print/print.h"

#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "HBXTQ.h"

namespace {

std::mutex hookMtx;
std::condition_variable hookIdle;
DOdaUPSPrintHandler hookHandler = nullptr;
void* hookContext = nullptr;
unsigned hookEpoch = 0;  // bumped by every replacement
int currentCalls = 0;    // running calls of the present handler
int replacedCalls = 0;   // running calls of replaced handlers
// Handler calls running on this thread (initial-exec: no dynamic TLS lookup).
thread_local int callsOnThisThread __attribute__((tls_model("initial-exec"))) = 0;

// Counts one handler call for as long as it runs, also if it throws.
class CallUnderWay {
 public:
  CallUnderWay() : epoch_(hookEpoch) {
    ++currentCalls;
    ++callsOnThisThread;
  }
  ~CallUnderWay() {
    --callsOnThisThread;
    {
      std::lock_guard<std::mutex> lock(hookMtx);
      --(epoch_ == hookEpoch ? currentCalls : replacedCalls);
    }
    hookIdle.notify_all();
  }
  CallUnderWay(const CallUnderWay&) = delete;
  CallUnderWay& operator=(const CallUnderWay&) = delete;

 private:
  const unsigned epoch_;
};

std::string formatText(const char* fmt, va_list args) {
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, fmt, args);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(&text[0], text.size() + 1, fmt, again);
  va_end(again);
  return text;
}

// One call per line, each with its newline; a last piece without one as it is.
void toHandler(DOdaUPSPrintHandler handler, void* context, const std::string& text) {
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\n', start);
    const size_t next = end == std::string::npos ? text.size() : end + 1;
    handler(context, text.substr(start, next - start).c_str());
    start = next;
  }
}

}  // namespace

namespace DOdaCommon {

void printText(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const std::string text = formatText(fmt, args);
  va_end(args);

  std::unique_lock<std::mutex> lock(hookMtx);
  const DOdaUPSPrintHandler handler = hookHandler;
  void* const context = hookContext;
  if (handler == nullptr) {
    lock.unlock();
    std::fputs(text.c_str(), stdout);
    return;
  }
  CallUnderWay call;  // made under the lock
  lock.unlock();
  toHandler(handler, context, text);
}

}  // namespace DOdaCommon

extern "C" void DOdaUPSSetPrintHandler(DOdaUPSPrintHandler handler, void* context) {
  std::unique_lock<std::mutex> lock(hookMtx);
  hookHandler = handler;
  hookContext = context;
  ++hookEpoch;
  replacedCalls += currentCalls;
  currentCalls = 0;
  // From inside a handler nothing is waited for: that call cannot end first.
  if (callsOnThisThread == 0) hookIdle.wait(lock, [] { return replacedCalls == 0; });
}
