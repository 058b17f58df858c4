// Named kernel objects of the stand-in machine: events and file mappings that
// processes share by name, with handles, waits and the last-error codes a
// caller of the system's kernel expects.
//
// Every named object lives in one object table under the machine root
// (KVX_PLATFORM_ROOT), so "Global\" names are seen by every process of the
// stand-in machine. An object lives until the last handle (or mapped view) to
// it closes; handles held by processes that have ended are swept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string_view>

namespace platform {

using Handle = intptr_t;  // 0 is no handle
constexpr Handle kNoHandle = 0;

constexpr uint32_t kInfinite = 0xFFFFFFFFu;
constexpr uint32_t kWaitObject0 = 0;
constexpr uint32_t kWaitTimeout = 258;
constexpr uint32_t kWaitFailed = 0xFFFFFFFFu;
constexpr size_t kMaxWaitObjects = 64;

// Access rights, as far as callers name them; the stand-in does not enforce
// them beyond refusing a view with none.
enum : uint32_t {
  kSynchronize = 0x00100000,
  kEventModifyState = 0x0002,
  kEventAllAccess = 0x1F0003,
  kFileMapWrite = 0x0002,
  kFileMapRead = 0x0004,
  kFileMapAllAccess = 0xF001F,
};

// Events. A name may be empty for an unnamed event. Create opens an existing
// event of that name instead and then reports kErrorAlreadyExists through
// GetLastError (the flags of the existing event stay as they are). Open fails
// with kErrorFileNotFound when no such object exists. Names are compared
// exactly, as the system does.
Handle CreateEvent(bool manual_reset, bool initially_signalled, std::string_view name);
Handle CreateEvent(bool manual_reset, bool initially_signalled, std::u16string_view name);
Handle OpenEvent(uint32_t access, std::string_view name);
Handle OpenEvent(uint32_t access, std::u16string_view name);

bool SetEvent(Handle event);
bool ResetEvent(Handle event);
// Releases the threads waiting at this moment (all of them for a
// manual-reset event, one for an auto-reset event) and leaves the event
// not signalled; a pulse that finds no waiter is lost.
bool PulseEvent(Handle event);
// The event's state without changing it: 1 signalled, 0 not, -1 on a bad handle.
int QueryEventState(Handle event);

// Who uses an event: the handles open to it (the caller's own included), the
// threads blocked in a wait on it now, and the milliseconds since a wait on
// it last ended (or, when none has, since it was made). A signaller tells
// from these whether anyone is there to take its signal.
struct EventUse {
  int handles = 0;
  int waiters = 0;
  uint64_t idle_ms = 0;
};
bool QueryEventUse(Handle event, EventUse& out);

// Waits until one of the events is signalled or the time-out passes. Returns
// kWaitObject0 + the lowest index signalled (an auto-reset event is reset by
// the wait that takes it), kWaitTimeout, or kWaitFailed.
uint32_t WaitForSingleObject(Handle object, uint32_t timeout_ms);
uint32_t WaitForMultipleObjects(std::span<const Handle> objects, uint32_t timeout_ms);

// Lets another thread of this process end a wait early: the message-aware
// wait of the dialog framework ends this way when a message arrives. An
// interrupt given while no wait runs ends the next wait at once.
class WaitInterrupt {
 public:
  void Interrupt();
  // Forgets an interrupt that no wait has taken yet.
  void Clear();
  // True while a wait with this interrupt is blocked: registered with its
  // objects and not yet released by one of them or by an interrupt.
  bool Waiting() const;

 private:
  friend uint32_t WaitForMultipleObjects(std::span<const Handle>, uint32_t, WaitInterrupt*);
  mutable std::mutex mu_;
  bool pending_ = false;
  void* table_ = nullptr;     // shared table of the running wait
  uint32_t* word_ = nullptr;  // its waiter's wake word
};
constexpr uint32_t kWaitInterrupted = 0xC0;
// As above; returns kWaitInterrupted when the interrupt ended the wait.
uint32_t WaitForMultipleObjects(std::span<const Handle> objects, uint32_t timeout_ms,
                                WaitInterrupt* interrupt);

// File mappings backed by the paging file (the machine root here): Create
// makes a zero-filled block of `size` bytes or opens the existing one
// (kErrorAlreadyExists; its size stays).
Handle CreateFileMapping(uint64_t size, std::string_view name);
Handle CreateFileMapping(uint64_t size, std::u16string_view name);
Handle OpenFileMapping(uint32_t access, std::string_view name);
Handle OpenFileMapping(uint32_t access, std::u16string_view name);
// Maps the whole block; null on failure. A view keeps the block alive after
// its handle closes.
void* MapViewOfFile(Handle mapping, uint32_t access);
bool UnmapViewOfFile(const void* view);
// Size of a mapped view in bytes (0 for an unknown address).
size_t ViewSize(const void* view);

// Closes an event or mapping handle.
bool CloseHandle(Handle object);

}  // namespace platform
