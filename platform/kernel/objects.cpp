/*
 * Provides events and file mappings that processes share by name, on Linux. Processes with the
 * same machine root map one file holding a fixed table of objects and waiters, guarded by a robust
 * mutex; handles and views are local to a process and refer to a slot by index and uid. Creating
 * or opening counts the process as a holder, and an object goes with its last reference. A blocked
 * wait registers a slot and sleeps on its futex word until a signaller, an interrupt or the
 * timeout ends it. Locks nest in one order: interrupt, table, local handles.
 */
#include "platform/kernel/objects.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/base/diag.h"
#include "platform/base/files.h"
#include "platform/base/text.h"
#include "platform/kernel/error.h"
#include "platform/kernel/objects_internal.h"
#include "platform/kernel/process.h"

namespace platform {
namespace {

// ---- The shared table ----------------------------------------------------

constexpr uint32_t kMagic = 0x4B4F4254;
// Has to change whenever Shared or a struct inside it does: OpenTable refuses a file with another
// number, so two builds cannot read one table differently.
constexpr uint32_t kLayout = 2;
constexpr int kMaxObjects = 256;
// One slot per process, so a seventeenth process cannot open the same object until a slot comes
// free.
constexpr int kMaxHolders = 16;
constexpr int kMaxWaiters = 128;
// PrepareName admits at most 263 bytes, which leaves a zero after the longest name.
constexpr size_t kNameBytes = 264;

// These values are stored in the shared file, so renumbering them is a layout change.
enum Kind : uint32_t { kFree = 0, kEvent = 1, kMapping = 2 };

// One process's references (handles and views) to an object.
struct Holder {
  // A holder is matched on pid and start together, so a later process given the same pid is not
  // taken for this one. A count of 0 marks the slot free.
  int32_t pid;
  int32_t count;
  uint64_t start;
};

// Lives in shared memory that each process may map at a different address, so it holds no
// pointers.
struct Object {
  uint64_t uid;  // 0 while the slot is free
  uint32_t kind;
  uint32_t manual_reset;
  uint32_t signalled;
  uint32_t name_len;
  char name[kNameBytes];  // UTF-8, empty for an unnamed object
  uint64_t map_size;
  uint64_t last_wait_ms;  // events: when a wait on it last ended, or when it was made
  Holder holders[kMaxHolders];
};

// A thread blocked in a wait. The signaller that satisfies it stores the
// index and sets `futex` to 1, then wakes it; a waiter that dies leaves its
// slot behind, which the next signaller sweeps, so nobody ever waits on it.
struct Waiter {
  uint32_t in_use;
  uint32_t futex;
  int32_t pid;
  // Position in uids of the object that ended the wait; it means something only once futex is 1.
  int32_t result;
  uint64_t start;
  // Drawn from next_order, so a smaller number has waited longer.
  uint64_t order;
  uint32_t count;
  // Fills the four bytes before the 8-byte uids, leaving no hidden padding in the shared layout.
  uint32_t pad;
  uint64_t uids[kMaxWaitObjects];
};

// The whole content of the objects file. All zeros means free slots throughout, so initialising
// needs to set only the mutex, the counters and the two header words.
struct Shared {
  uint32_t magic;
  uint32_t layout;
  pthread_mutex_t mutex;  // process-shared and robust
  // Starts at 1 because uid 0 marks a free slot. It only counts up, so a stale handle does not
  // match an object that later takes its slot.
  uint64_t next_uid;
  uint64_t next_order;
  Object objects[kMaxObjects];
  Waiter waiters[kMaxWaiters];
};

struct Table {
  std::string dir;  // <root>/kernel
  Shared* shared = nullptr;
};

// Uids are not reused within a table, so each mapping gets a file name of its own.
std::string SectionPath(const Table& t, uint64_t uid) {
  return t.dir + "/section-" + std::to_string(uid);
}

// Maps the table under root, creating it on first use, or returns null. A failed mkdir is not
// checked because the directory usually exists; if it is missing, the open below fails.
Table* OpenTable(const std::string& root) {
  auto t = std::make_unique<Table>();
  t->dir = JoinPath(root, "kernel");
  ::mkdir(t->dir.c_str(), 0700);
  std::string path = t->dir + "/objects";
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  // Lets one process at a time inspect and set up the file. Without it two first users could both
  // find no magic and initialise the mutex twice.
  if (::flock(fd, LOCK_EX) != 0) {
    ::close(fd);
    return nullptr;
  }
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0;
  // Growing fills with zeros, so a new file reads as magic 0 and takes the set-up branch. A longer
  // file is not cut.
  if (ok && static_cast<size_t>(st.st_size) < sizeof(Shared))
    ok = ::ftruncate(fd, sizeof(Shared)) == 0;
  void* p =
      ok ? ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
  if (p != MAP_FAILED) {
    auto* s = static_cast<Shared*>(p);
    if (s->magic != kMagic) {
      std::memset(s, 0, sizeof(Shared));
      pthread_mutexattr_t a;
      pthread_mutexattr_init(&a);
      pthread_mutexattr_setpshared(&a, PTHREAD_PROCESS_SHARED);
      // With a robust mutex, a process dying while it holds the lock gives the next locker
      // EOWNERDEAD instead of blocking it forever.
      pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST);
      pthread_mutex_init(&s->mutex, &a);
      pthread_mutexattr_destroy(&a);
      s->next_uid = 1;
      s->next_order = 1;
      s->layout = kLayout;
      // Written last, so if the process dies during set-up the next opener finds no magic and
      // starts again.
      __atomic_store_n(&s->magic, kMagic, __ATOMIC_RELEASE);
    }
    if (s->layout == kLayout) {
      t->shared = s;
    } else {
      ::munmap(p, sizeof(Shared));
    }
  }
  ::flock(fd, LOCK_UN);
  ::close(fd);
  // The mapping remains after the descriptor is closed. Another layout or a failed map ends here
  // with null.
  if (!t->shared) return nullptr;
  return t.release();
}

// The table of the current machine root. Tables stay mapped for the life of
// the process, so handles opened under an earlier root stay usable.
Table* CurrentTable() {
  static std::mutex mu;
  // Not deleted, so tables remain usable while other static objects are being destroyed.
  static auto* tables = new std::map<std::string, Table*>;
  std::string root = MachineRoot();
  std::lock_guard<std::mutex> lock(mu);
  auto it = tables->find(root);
  if (it != tables->end()) return it->second;
  Table* t = OpenTable(root);
  // Failures are not remembered, so the next call tries to open the table again.
  if (t) (*tables)[root] = t;
  return t;
}

// Holds the table mutex for a scope. Locking can fail, so ok() has to be asked before the table is
// relied on.
class TableLock {
 public:
  explicit TableLock(Shared* s) : s_(s) {
    int r = pthread_mutex_lock(&s_->mutex);
    // Here the lock is held, but it must be marked consistent before it is unlocked; otherwise the
    // mutex becomes unusable for every process.
    if (r == EOWNERDEAD) {
      // The holder died inside a call; every update leaves the table usable.
      pthread_mutex_consistent(&s_->mutex);
      r = 0;
    }
    ok_ = r == 0;
  }
  ~TableLock() {
    if (ok_) pthread_mutex_unlock(&s_->mutex);
  }
  bool ok() const { return ok_; }

 private:
  Shared* s_;
  bool ok_ = false;
};

// Cached per thread to spare the lookup. Comparing with getpid() catches a fork, where the child
// inherits the parent's cached identity.
ProcessIdentity Me() {
  static thread_local int32_t cached_pid = 0;
  static thread_local ProcessIdentity me;
  if (cached_pid != static_cast<int32_t>(::getpid())) {
    me = CurrentProcess();
    cached_pid = me.pid;
  }
  return me;
}

bool Alive(int32_t pid, uint64_t start) {
  ProcessIdentity who{pid, start};
  return who == Me() || IsProcessAlive(who);
}

// Milliseconds on the machine's monotonic clock, the same in every process.
uint64_t MonotonicMs() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  // Both parts round down to whole milliseconds: 12 s and 345678901 ns give 12345.
  return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

int HolderTotal(const Object& o) {
  int n = 0;
  for (const Holder& h : o.holders) n += h.count;
  return n;
}

// The file goes first because its path needs the uid that memset clears. Views already mapped keep
// working after the unlink.
void FreeObject(const Table& t, Object& o) {
  if (o.kind == kMapping) ::unlink(SectionPath(t, o.uid).c_str());
  std::memset(&o, 0, sizeof o);
}

// Drops the references and waits of processes that have ended.
void SweepDead(const Table& t) {
  Shared& s = *t.shared;
  // Remembers each answer, so a process that holds many objects is looked up once per sweep.
  std::vector<std::pair<ProcessIdentity, bool>> seen;
  auto alive = [&](int32_t pid, uint64_t start) {
    for (auto& [who, a] : seen)
      if (who.pid == pid && who.start == start) return a;
    bool a = Alive(pid, start);
    seen.push_back({{pid, start}, a});
    return a;
  };
  for (Object& o : s.objects) {
    if (!o.uid) continue;
    for (Holder& h : o.holders)
      if (h.count > 0 && !alive(h.pid, h.start)) h = Holder{};
    // The last holder may just have been dropped, and then the object and any section file go with
    // it.
    if (HolderTotal(o) == 0) FreeObject(t, o);
  }
  for (Waiter& w : s.waiters)
    if (w.in_use && !alive(w.pid, w.start)) w.in_use = 0;
}

// Looks for this process's own slot before taking a free one, or the process could end up with
// two. False means the slots are full.
bool AddHolder(Object& o) {
  ProcessIdentity me = Me();
  for (Holder& h : o.holders)
    if (h.count > 0 && h.pid == me.pid && h.start == me.start) {
      ++h.count;
      return true;
    }
  for (Holder& h : o.holders)
    if (h.count == 0) {
      h = Holder{me.pid, 1, me.start};
      return true;
    }
  return false;
}

// Drops one reference. With a handle and a view open the count is 2, so closing the handle leaves
// the object alive for the view. The object may be gone on return.
void ReleaseHolder(const Table& t, Object& o) {
  ProcessIdentity me = Me();
  for (Holder& h : o.holders)
    if (h.count > 0 && h.pid == me.pid && h.start == me.start) {
      if (--h.count == 0) h = Holder{};
      break;
    }
  if (HolderTotal(o) == 0) FreeObject(t, o);
}

// Unnamed objects are not found, so each creation without a name makes a new one. Events and
// mappings share one set of names, compared byte by byte.
Object* FindByName(Shared& s, const std::string& name) {
  if (name.empty()) return nullptr;
  for (Object& o : s.objects)
    if (o.uid && o.name_len == name.size() && std::memcmp(o.name, name.data(), name.size()) == 0)
      return &o;
  return nullptr;
}

// The copy relies on PrepareName having limited the length. The new object has no holder yet, so
// the caller must add one before releasing the lock or the next sweep frees it.
Object* NewObject(Shared& s, uint32_t kind, const std::string& name) {
  for (Object& o : s.objects)
    if (!o.uid) {
      std::memset(&o, 0, sizeof o);
      o.uid = s.next_uid++;
      o.kind = kind;
      o.name_len = static_cast<uint32_t>(name.size());
      std::memcpy(o.name, name.data(), name.size());
      return &o;
    }
  return nullptr;
}

// Uses the plain futex operation, not the private one, because the sleeper may be in another
// process.
void FutexWake(uint32_t* word) {
  ::syscall(SYS_futex, word, FUTEX_WAKE, INT32_MAX, nullptr, nullptr, 0);
}

// Hands a just-signalled event to the waiters that wait on it, oldest
// first: one for an auto-reset event (which is then reset), all for a
// manual-reset event. No waiter ever waits while one of its objects is
// signalled, so the event is the lowest signalled index of each of them.
void SatisfyWaiters(Shared& s, Object& o) {
  // Expects the table lock held and signalled already 1. If no waiter takes the event, it stays
  // signalled for the next wait.
  std::vector<Waiter*> order;
  // A released slot stays in use until its owner wakes and takes the lock. Its nonzero futex keeps
  // it out, so one waiter cannot consume two signals.
  for (Waiter& w : s.waiters)
    if (w.in_use && __atomic_load_n(&w.futex, __ATOMIC_ACQUIRE) == 0) order.push_back(&w);
  std::sort(order.begin(), order.end(), [](Waiter* a, Waiter* b) { return a->order < b->order; });
  for (Waiter* w : order) {
    int index = -1;
    for (uint32_t j = 0; j < w->count && j < kMaxWaitObjects; ++j)
      if (w->uids[j] == o.uid) {
        index = static_cast<int>(j);
        break;
      }
    if (index < 0) continue;
    // Checked before the signal is spent, or an auto-reset event could be used up on a process
    // that no longer exists.
    if (!Alive(w->pid, w->start)) {
      w->in_use = 0;  // died in its wait
      continue;
    }
    // The wait ends now for every object it waits on.
    const uint64_t now = MonotonicMs();
    for (Object& other : s.objects)
      for (uint32_t j = 0; j < w->count && j < kMaxWaitObjects && other.uid; ++j)
        if (w->uids[j] == other.uid) other.last_wait_ms = now;
    // Stored before the release store on futex, so a waiter that reads 1 also sees the index.
    w->result = index;
    __atomic_store_n(&w->futex, 1, __ATOMIC_RELEASE);
    FutexWake(&w->futex);
    // With waiters of order 5 and 9 on an auto-reset event, 5 wakes, the event is reset and 9
    // sleeps on.
    if (!o.manual_reset) {
      o.signalled = 0;
      return;
    }
  }
}

// ---- This process's handles and views -------------------------------------

struct LocalRef {
  Table* table;
  int index;
  uint64_t uid;
  uint32_t kind;
};

struct ViewRef {
  Table* table;
  int index;
  uint64_t uid;
  size_t size;
};

struct Locals {
  std::mutex mu;
  std::unordered_map<Handle, LocalRef> handles;
  std::unordered_map<const void*, ViewRef> views;
  // Handles run 0x100, 0x104, 0x108 and so on; a closed number is not handed out again by this
  // counter.
  Handle next = 0x100;
};

Locals& L() {
  static auto* l = new Locals;
  return *l;
}

// The caller holds the table lock and has already counted the reference that this handle will give
// back in CloseHandle.
Handle AddHandle(Table* t, Shared& s, Object& o) {
  Locals& l = L();
  std::lock_guard<std::mutex> lock(l.mu);
  Handle h = l.next;
  l.next += 4;
  l.handles[h] = LocalRef{t, static_cast<int>(&o - s.objects), o.uid, o.kind};
  return h;
}

// Copies the entry out, so the local lock is released before the caller takes the table lock.
bool FindHandle(Handle h, LocalRef& out) {
  Locals& l = L();
  std::lock_guard<std::mutex> lock(l.mu);
  auto it = l.handles.find(h);
  if (it == l.handles.end()) return false;
  out = it->second;
  return true;
}

// The object behind a handle, checked under the table lock.
Object* Resolve(const LocalRef& r, uint32_t kind) {
  // A different uid means the slot was freed and perhaps taken by another object since the handle
  // was made.
  Object& o = r.table->shared->objects[r.index];
  if (o.uid != r.uid || o.kind != kind) return nullptr;
  return &o;
}

bool NameToUtf8(std::string_view ansi, std::string& out) {
  if (!AnsiToUtf8(ansi, out)) return false;
  return true;
}
bool NameToUtf8(std::u16string_view wide, std::string& out) {
  return WideToUtf8(wide, out);
}

template <typename Str>
bool PrepareName(Str name, std::string& utf8) {
  // An empty name passes and stands for an unnamed object; OpenImpl refuses it separately.
  if (!NameToUtf8(name, utf8)) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  if (utf8.size() >= kNameBytes) {
    SetLastError(kErrorFilenameTooLong);
    return false;
  }
  return true;
}

// Creates or opens a named object of `kind`; `create` decides whether a
// missing one is made. `init` fills a new object and may refuse it.
template <typename Init>
Handle CreateOrOpen(uint32_t kind, const std::string& name, bool create, Init init) {
  Table* t = CurrentTable();
  if (!t) {
    SetLastError(kErrorAccessDenied);
    return kNoHandle;
  }
  Shared& s = *t->shared;
  // Held to the end, so looking up and creating are one step: two processes creating the same name
  // cannot both make it.
  TableLock lock(&s);
  if (!lock.ok()) {
    SetLastError(kErrorAccessDenied);
    return kNoHandle;
  }
  // Comes before the lookup, so a name left behind by ended processes does not count as existing.
  SweepDead(*t);
  Object* o = FindByName(s, name);
  if (o) {
    if (o->kind != kind) {
      SetLastError(kErrorInvalidHandle);
      return kNoHandle;
    }
    if (!AddHolder(*o)) {
      SetLastError(kErrorNotEnoughMemory);
      return kNoHandle;
    }
    Handle h = AddHandle(t, s, *o);
    // Creating an existing name still returns a working handle, and the code tells the two cases
    // apart. init is not run, so the existing state and size stand.
    SetLastError(create ? kErrorAlreadyExists : kErrorSuccess);
    return h;
  }
  if (!create) {
    SetLastError(kErrorFileNotFound);
    return kNoHandle;
  }
  o = NewObject(s, kind, name);
  if (!o) {
    SetLastError(kErrorNotEnoughMemory);
    return kNoHandle;
  }
  // Cannot fail, since NewObject has just cleared the holder slots.
  AddHolder(*o);
  if (!init(*t, *o)) {
    // Carries the error set by init past the clean-up, so the caller sees why the object was
    // refused.
    uint32_t err = GetLastError();
    FreeObject(*t, *o);
    SetLastError(err);
    return kNoHandle;
  }
  Handle h = AddHandle(t, s, *o);
  SetLastError(kErrorSuccess);
  return h;
}

template <typename Str>
Handle CreateEventImpl(bool manual, bool initial, Str name) {
  std::string utf8;
  if (!PrepareName(name, utf8)) return kNoHandle;
  return CreateOrOpen(kEvent, utf8, true, [&](const Table&, Object& o) {
    o.manual_reset = manual;
    o.signalled = initial;
    o.last_wait_ms = MonotonicMs();
    return true;
  });
}

template <typename Str>
Handle OpenImpl(uint32_t kind, Str name) {
  std::string utf8;
  if (!PrepareName(name, utf8)) return kNoHandle;
  // An unnamed object cannot be looked up, so opening needs a name where creating does not.
  if (utf8.empty()) {
    SetLastError(kErrorInvalidParameter);
    return kNoHandle;
  }
  return CreateOrOpen(kind, utf8, false, [](const Table&, Object&) { return true; });
}

template <typename Str>
Handle CreateMappingImpl(uint64_t size, Str name) {
  std::string utf8;
  if (!PrepareName(name, utf8)) return kNoHandle;
  // The limit is inclusive: 2147483648 bytes pass, one more is refused.
  if (size == 0 || size > (1ull << 31)) {
    SetLastError(kErrorInvalidParameter);
    return kNoHandle;
  }
  return CreateOrOpen(kMapping, utf8, true, [&](const Table& t, Object& o) {
    o.map_size = size;
    std::string path = SectionPath(t, o.uid);
    // Runs under the table lock, before any process can find the object. Truncating to 0 and then
    // extending makes the section start as zeros.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool ok = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    // MapViewOfFile opens the file by path for each view, so no descriptor is kept. If sizing
    // failed, FreeObject removes the file.
    if (fd >= 0) ::close(fd);
    if (!ok) SetLastError(kErrorNotEnoughMemory);
    return ok;
  });
}

// Runs op on an event under the table lock.
template <typename Op>
bool WithEvent(Handle h, Op op) {
  // The local entry is checked first, then the object itself under the lock. op runs with the
  // mutex held, so it must not call anything that takes the table lock again.
  LocalRef r;
  if (!FindHandle(h, r) || r.kind != kEvent) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  Shared& s = *r.table->shared;
  TableLock lock(&s);
  Object* o = lock.ok() ? Resolve(r, kEvent) : nullptr;
  if (!o) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  op(s, *o);
  return true;
}

// The kernel sleeps only while the word is still 0, so a wake between the caller's check and this
// call is not lost. 1500 ms becomes 1 s and 500000000 ns. It may return early, so callers loop.
void FutexWaitFor(uint32_t* word, uint32_t ms) {
  struct timespec ts;
  ts.tv_sec = ms / 1000;
  ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  ::syscall(SYS_futex, word, FUTEX_WAIT, 0, &ts, nullptr, 0);
}

}  // namespace

Handle CreateEvent(bool manual_reset, bool initially_signalled, std::string_view name) {
  return CreateEventImpl(manual_reset, initially_signalled, name);
}
Handle CreateEvent(bool manual_reset, bool initially_signalled, std::u16string_view name) {
  return CreateEventImpl(manual_reset, initially_signalled, name);
}
// The access argument is ignored; an opened handle can do whatever a created one can.
Handle OpenEvent(uint32_t, std::string_view name) {
  return OpenImpl(kEvent, name);
}
Handle OpenEvent(uint32_t, std::u16string_view name) {
  return OpenImpl(kEvent, name);
}

bool SetEvent(Handle event) {
  return WithEvent(event, [](Shared& s, Object& o) {
    o.signalled = 1;
    SatisfyWaiters(s, o);
  });
}

bool ResetEvent(Handle event) {
  return WithEvent(event, [](Shared&, Object& o) { o.signalled = 0; });
}

// Releases those waiting at this moment, one for auto-reset or all for manual-reset, and leaves
// the event unsignalled even if nobody waited.
bool PulseEvent(Handle event) {
  return WithEvent(event, [](Shared& s, Object& o) {
    o.signalled = 1;
    SatisfyWaiters(s, o);
    o.signalled = 0;
  });
}

// Returns -1 for a bad handle. Looking does not consume an auto-reset event, unlike a wait with
// timeout 0.
int QueryEventState(Handle event) {
  int state = -1;
  WithEvent(event, [&](Shared&, Object& o) { state = o.signalled ? 1 : 0; });
  return state;
}

bool QueryEventUse(Handle event, EventUse& out) {
  out = EventUse{};
  // Handles and waits of processes that have ended do not count.
  return WithEvent(event, [&](Shared& s, Object& o) {
    for (const Holder& h : o.holders)
      if (h.count > 0 && Alive(h.pid, h.start)) out.handles += h.count;
    for (const Waiter& w : s.waiters) {
      if (!w.in_use || __atomic_load_n(&w.futex, __ATOMIC_ACQUIRE) != 0 ||
          !Alive(w.pid, w.start))
        continue;
      // The break counts a waiter once, even if it lists the same event twice.
      for (uint32_t j = 0; j < w.count && j < kMaxWaitObjects; ++j)
        if (w.uids[j] == o.uid) {
          ++out.waiters;
          break;
        }
    }
    const uint64_t now = MonotonicMs();
    // The comparison keeps the unsigned difference from wrapping if the stored time is not in the
    // past.
    out.idle_ms = now > o.last_wait_ms ? now - o.last_wait_ms : 0;
  });
}

uint32_t WaitForSingleObject(Handle object, uint32_t timeout_ms) {
  return WaitForMultipleObjects(std::span<const Handle>(&object, 1), timeout_ms);
}

uint32_t WaitForMultipleObjects(std::span<const Handle> objects, uint32_t timeout_ms) {
  return WaitForMultipleObjects(objects, timeout_ms, nullptr);
}

// The wake word holds 0 while the waiter waits, 1 once an object released it
// and 2 once an interrupt did; both releases happen under the table lock.
void WaitInterrupt::Interrupt() {
  // A wait withdraws word_ under this same mutex before it returns, so the word cannot pass to
  // another waiter while it is used here.
  std::lock_guard<std::mutex> guard(mu_);
  // With no wait attached the request is kept, and the next wait given this object ends at once
  // unless an event satisfies it first.
  pending_ = true;
  if (!word_) return;
  TableLock lock(static_cast<Shared*>(table_));
  // An object that has already released the waiter wins, and its signal is not overwritten.
  if (lock.ok() && __atomic_load_n(word_, __ATOMIC_ACQUIRE) == 0) {
    __atomic_store_n(word_, 2, __ATOMIC_RELEASE);
    FutexWake(word_);
  }
}

void WaitInterrupt::Clear() {
  std::lock_guard<std::mutex> guard(mu_);
  pending_ = false;
}

bool WaitInterrupt::Waiting() const {
  std::lock_guard<std::mutex> guard(mu_);
  return word_ && __atomic_load_n(word_, __ATOMIC_ACQUIRE) == 0;
}

uint32_t WaitForMultipleObjects(std::span<const Handle> objects, uint32_t timeout_ms,
                                WaitInterrupt* interrupt) {
  if (objects.empty() || objects.size() > kMaxWaitObjects) {
    SetLastError(kErrorInvalidParameter);
    return kWaitFailed;
  }
  std::vector<LocalRef> refs(objects.size());
  for (size_t i = 0; i < objects.size(); ++i) {
    // The check and the registration happen under a single mutex, so all the events have to belong
    // to one table.
    if (!FindHandle(objects[i], refs[i]) || refs[i].kind != kEvent ||
        refs[i].table != refs[0].table) {
      SetLastError(kErrorInvalidHandle);
      return kWaitFailed;
    }
  }
  Table* t = refs[0].table;
  Shared& s = *t->shared;
  Waiter* w = nullptr;
  {
    // The lock covers both the test of the events and the registration. If it were dropped between
    // them, a SetEvent in the gap would find no waiter and this thread would sleep on.
    TableLock lock(&s);
    if (!lock.ok()) {
      SetLastError(kErrorInvalidHandle);
      return kWaitFailed;
    }
    // Every handle is checked before anything changes, so a bad one leaves times and signals as
    // they were.
    for (size_t i = 0; i < refs.size(); ++i) {
      Object* o = Resolve(refs[i], kEvent);
      if (!o) {
        SetLastError(kErrorInvalidHandle);
        return kWaitFailed;
      }
    }
    const uint64_t now = MonotonicMs();
    for (size_t i = 0; i < refs.size(); ++i) Resolve(refs[i], kEvent)->last_wait_ms = now;
    // The lowest signalled index wins and only that event is consumed: with 1 and 2 set, the
    // result is kWaitObject0 + 1 and event 2 stays set.
    for (size_t i = 0; i < refs.size(); ++i) {
      Object* o = Resolve(refs[i], kEvent);
      if (o->signalled) {
        if (!o->manual_reset) o->signalled = 0;
        return kWaitObject0 + static_cast<uint32_t>(i);
      }
    }
    if (timeout_ms == 0) return kWaitTimeout;
    auto free_slot = [&]() -> Waiter* {
      for (Waiter& x : s.waiters)
        if (!x.in_use) return &x;
      return nullptr;
    };
    w = free_slot();
    if (!w) {
      // Slots of processes that died while waiting are reclaimed only when the table looks full.
      SweepDead(*t);
      w = free_slot();
    }
    if (!w) {
      SetLastError(kErrorNotEnoughMemory);
      return kWaitFailed;
    }
    ProcessIdentity me = Me();
    // Also sets futex to 0, the waiting state, before in_use makes the slot visible to signallers.
    std::memset(w, 0, sizeof *w);
    w->pid = me.pid;
    w->start = me.start;
    w->order = s.next_order++;
    w->count = static_cast<uint32_t>(refs.size());
    for (size_t i = 0; i < refs.size(); ++i) w->uids[i] = refs[i].uid;
    w->in_use = 1;
  }
  // Done after the table lock is released, because Interrupt takes its own mutex first and the
  // opposite order could deadlock. An interrupt already pending releases this waiter with 2,
  // unless an event did so first.
  if (interrupt) {
    std::lock_guard<std::mutex> guard(interrupt->mu_);
    if (interrupt->pending_) {
      TableLock lock(&s);
      if (lock.ok() && __atomic_load_n(&w->futex, __ATOMIC_ACQUIRE) == 0)
        __atomic_store_n(&w->futex, 2, __ATOMIC_RELEASE);
    } else {
      interrupt->table_ = &s;
      interrupt->word_ = &w->futex;
    }
  }
  const uint32_t begin = TickCount();
  while (__atomic_load_n(&w->futex, __ATOMIC_ACQUIRE) == 0) {
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms.
    uint32_t waited = TickCount() - begin;
    if (timeout_ms != kInfinite && waited >= timeout_ms) break;
    // Sleeps at most a second at a time, so a timeout of 2500 goes as 1000, 1000 and about 500.
    uint32_t slice = timeout_ms == kInfinite ? 1000 : std::min<uint32_t>(timeout_ms - waited, 1000);
    FutexWaitFor(&w->futex, slice);
  }
  std::unique_lock<std::mutex> guard;
  if (interrupt) guard = std::unique_lock<std::mutex>(interrupt->mu_);
  TableLock lock(&s);
  uint32_t result = kWaitTimeout;
  // Read again under the lock: a signal that arrived just after the timeout still counts, or an
  // auto-reset event would have been spent for nothing.
  const uint32_t word = __atomic_load_n(&w->futex, __ATOMIC_ACQUIRE);
  if (word == 1) result = kWaitObject0 + static_cast<uint32_t>(w->result);
  if (word == 2) result = kWaitInterrupted;
  if (lock.ok()) {
    const uint64_t now = MonotonicMs();
    for (const LocalRef& r : refs)
      if (Object* o = Resolve(r, kEvent)) o->last_wait_ms = now;
  }
  // Comes after the result is read, since another thread may take the slot once the lock is
  // released.
  w->in_use = 0;
  if (interrupt) {
    interrupt->table_ = nullptr;
    interrupt->word_ = nullptr;
    // If an event ended the wait, a pending interrupt is kept for the next one.
    if (word == 2) interrupt->pending_ = false;
  }
  return result;
}

Handle CreateFileMapping(uint64_t size, std::string_view name) {
  return CreateMappingImpl(size, name);
}
Handle CreateFileMapping(uint64_t size, std::u16string_view name) {
  return CreateMappingImpl(size, name);
}
Handle OpenFileMapping(uint32_t, std::string_view name) {
  return OpenImpl(kMapping, name);
}
Handle OpenFileMapping(uint32_t, std::u16string_view name) {
  return OpenImpl(kMapping, name);
}

void* MapViewOfFile(Handle mapping, uint32_t access) {
  LocalRef r;
  if (!FindHandle(mapping, r) || r.kind != kMapping) {
    SetLastError(kErrorInvalidHandle);
    return nullptr;
  }
  // Write access also maps for reading; asking for neither is refused.
  const bool write = (access & kFileMapWrite) != 0;
  if (!write && !(access & kFileMapRead)) {
    SetLastError(kErrorAccessDenied);
    return nullptr;
  }
  Shared& s = *r.table->shared;
  uint64_t size = 0;
  {
    // The view's own reference is counted before the file is opened, so closing the handle
    // elsewhere cannot remove the section file in between.
    TableLock lock(&s);
    Object* o = lock.ok() ? Resolve(r, kMapping) : nullptr;
    if (!o || !AddHolder(*o)) {
      SetLastError(o ? kErrorNotEnoughMemory : kErrorInvalidHandle);
      return nullptr;
    }
    size = o->map_size;
  }
  void* p = MAP_FAILED;
  int fd = ::open(SectionPath(*r.table, r.uid).c_str(), (write ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd >= 0) {
    p = ::mmap(nullptr, size, write ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
  }
  if (p == MAP_FAILED) {
    TableLock lock(&s);
    // Gives back the reference taken above, which frees the object if the handle has been closed
    // meanwhile.
    if (Object* o = lock.ok() ? Resolve(r, kMapping) : nullptr) ReleaseHolder(*r.table, *o);
    SetLastError(kErrorNotEnoughMemory);
    return nullptr;
  }
  Locals& l = L();
  std::lock_guard<std::mutex> lock(l.mu);
  // Keyed by the start address, so unmapping needs exactly the pointer returned here.
  l.views[p] = ViewRef{r.table, r.index, r.uid, static_cast<size_t>(size)};
  SetLastError(kErrorSuccess);
  return p;
}

bool UnmapViewOfFile(const void* view) {
  ViewRef v;
  {
    Locals& l = L();
    std::lock_guard<std::mutex> lock(l.mu);
    auto it = l.views.find(view);
    if (it == l.views.end()) {
      SetLastError(kErrorInvalidParameter);
      return false;
    }
    v = it->second;
    // Removed before the unmap, so of two threads passing the same view one succeeds and the other
    // gets an error.
    l.views.erase(it);
  }
  ::munmap(const_cast<void*>(view), v.size);
  Shared& s = *v.table->shared;
  TableLock lock(&s);
  Object& o = s.objects[v.index];
  // The last reference may be this one, and then the section file goes as well.
  if (lock.ok() && o.uid == v.uid) ReleaseHolder(*v.table, o);
  return true;
}

// Gives the size asked for at creation, not rounded to pages, or 0 for an address that is not a
// view's start.
size_t ViewSize(const void* view) {
  Locals& l = L();
  std::lock_guard<std::mutex> lock(l.mu);
  auto it = l.views.find(view);
  return it == l.views.end() ? 0 : it->second.size;
}

// Drops the handle's reference only. Views of a mapping hold their own, so they stay usable after
// the handle is closed.
bool CloseHandle(Handle object) {
  LocalRef r;
  {
    Locals& l = L();
    std::lock_guard<std::mutex> lock(l.mu);
    auto it = l.handles.find(object);
    if (it == l.handles.end()) {
      SetLastError(kErrorInvalidHandle);
      return false;
    }
    r = it->second;
    l.handles.erase(it);
  }
  Shared& s = *r.table->shared;
  TableLock lock(&s);
  Object& o = s.objects[r.index];
  if (lock.ok() && o.uid == r.uid) ReleaseHolder(*r.table, o);
  return true;
}

namespace kernel_detail {

// Ends the process with the table mutex still held, so the next locker meets EOWNERDEAD and takes
// the recovery path in TableLock.
void LockTableAndExit() {
  Table* t = CurrentTable();
  if (t) pthread_mutex_lock(&t->shared->mutex);
  ::_exit(0);
}

// Sweeps first, so objects held only by ended processes are not counted; -1 means the table could
// not be opened.
int LiveObjectCount() {
  Table* t = CurrentTable();
  if (!t) return -1;
  TableLock lock(t->shared);
  SweepDead(*t);
  int n = 0;
  for (const Object& o : t->shared->objects) n += o.uid != 0;
  return n;
}

// Counts registered slots, including a waiter that has been released but has not yet woken to give
// its slot back.
int RegisteredWaiterCount() {
  Table* t = CurrentTable();
  if (!t) return -1;
  TableLock lock(t->shared);
  SweepDead(*t);
  int n = 0;
  for (const Waiter& w : t->shared->waiters) n += w.in_use != 0;
  return n;
}

}  // namespace kernel_detail
}  // namespace platform
