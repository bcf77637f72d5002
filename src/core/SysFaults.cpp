// The failure counter behind the system-call wrappers, built into the fault-injection variant of
// the core only (TRIMORA_FAULT_INJECTION); a normal build has neither the counter nor its state.
#include "core/Sys.h"

#include <atomic>
#include <new>

namespace trimora::sys::faults {
namespace {

// One armed failure for the whole process: the test that arms it runs one compression at a
// time, whose threads all count against it.
struct Plan {
  std::atomic<int> kind{static_cast<int>(Kind::None)};
  std::atomic<int64_t> at{0};
  std::atomic<int64_t> calls{0}, writes{0}, allocations{0};
  std::atomic<bool> fired{false};
};
Plan plan;

Kind Armed() { return static_cast<Kind>(plan.kind.load(std::memory_order_relaxed)); }

bool Hit(std::atomic<int64_t>& counter) {
  const int64_t n = counter.fetch_add(1) + 1;
  const int64_t at = plan.at.load(std::memory_order_relaxed);
  if (at <= 0 || n != at) return false;
  plan.fired.store(true);
  return true;
}

}  // namespace

void Arm(Kind kind, int64_t n) {
  plan.kind.store(static_cast<int>(Kind::None));
  plan.calls = 0;
  plan.writes = 0;
  plan.allocations = 0;
  plan.fired = false;
  plan.at = n;
  plan.kind.store(static_cast<int>(kind));
}

Counts Taken() { return {plan.calls.load(), plan.writes.load(), plan.allocations.load()}; }

bool Fired() { return plan.fired.load(); }

bool FailCall() {
  const Kind kind = Armed();
  const bool errnoKind = kind == Kind::NoSpace || kind == Kind::IoError || kind == Kind::Denied ||
                         kind == Kind::NoMemory;
  if (!errnoKind) {
    plan.calls.fetch_add(1);
    return false;
  }
  if (!Hit(plan.calls)) return false;
  errno = kind == Kind::NoSpace   ? ENOSPC
          : kind == Kind::IoError ? EIO
          : kind == Kind::Denied  ? EACCES
                                  : ENOMEM;
  return true;
}

bool CutWrite(size_t size) {
  if (size < 2) return false;
  if (Armed() != Kind::ShortWrite) {
    plan.writes.fetch_add(1);
    return false;
  }
  return Hit(plan.writes);
}

void Allocating() {
  if (Armed() != Kind::BadAlloc) {
    plan.allocations.fetch_add(1);
    return;
  }
  if (Hit(plan.allocations)) throw std::bad_alloc();
}

}  // namespace trimora::sys::faults
