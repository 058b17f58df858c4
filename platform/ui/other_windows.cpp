// Other programs' windows: the machine-wide registry of top-level windows
// (one small file per window under the machine root) and the channel over
// which another process posts, sends and shows (a local socket per
// process, served by one framework thread).
#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "platform/base/diag.h"
#include "platform/base/files.h"
#include "platform/base/text.h"
#include "platform/kernel/process.h"
#include "platform/ui/ui_internal.h"

namespace platform::ui {
namespace detail {
namespace {

// Requests and replies start with this word. Serve refuses a request without it and Transact drops
// such a reply, so both programs must use the same value.
constexpr uint32_t kWireMagic = 0x4B565855;
// ReadRecord compares the file size with this limit before it loads anything.
constexpr size_t kMaxRecordBytes = 8192;
// Counted in UTF-16 units, so at most 8192 bytes of text follow a request. ForeignSend cuts to
// this length, Serve refuses more, and the receive buffer in ServeLoop is sized from it.
constexpr size_t kMaxTextUnits = 4096;
// Milliseconds. Transact adds 500, so a show waits up to 5500 ms for its reply and a post up to
// 2500 ms.
constexpr uint32_t kShowTimeout = 5000;
constexpr uint32_t kPostTimeout = 2000;

// These values cross process boundaries, so renumbering them breaks the exchange with programs
// built before the change.
enum WireKind : uint32_t { kWirePost = 1, kWireSend = 2, kWireShow = 3 };

// Sent as raw bytes, so field order and sizes are the protocol. The 4-byte fields come in pairs
// between the 8-byte ones, which leaves no padding: 48 bytes in all.
struct WireRequest {
  uint32_t magic = kWireMagic;
  uint32_t kind = 0;
  uint64_t hwnd = 0;
  uint32_t msg = 0;
  uint32_t timeout_ms = 0;
  uint64_t wparam = 0;
  int64_t lparam = 0;
  // Kept apart from text_units so that an empty text (1 with 0 units) differs from no text (0),
  // where lparam is used as it stands.
  uint32_t has_text = 0;
  uint32_t text_units = 0;
};

// The default of ok makes every early return in Serve a refusal.
struct WireReply {
  uint32_t magic = kWireMagic;
  uint32_t ok = 0;
  int64_t result = 0;
};

// One parsed registry file. The handle comes from the file name, the other fields from the lines
// inside.
struct Record {
  Hwnd hwnd = nullptr;
  // Pid and start value together identify the process, since the system can give an old pid to a
  // new one.
  ProcessIdentity owner;
  std::string socket;
  std::u16string cls;
  std::u16string title;
  bool visible = false;
  bool iconic = false;
  // Larger values come first in ForeignTopLevels and FindWindow.
  uint64_t z = 0;
};

// The root is made first because mkdir creates no parent directories. The results are ignored, as
// both calls fail harmlessly once the directories exist. Mode 0700 keeps other users out.
std::string RegistryDir() {
  std::string dir = JoinPath(MachineRoot(), "ui-windows");
  ::mkdir(MachineRoot().c_str(), 0700);
  ::mkdir(dir.c_str(), 0700);
  return dir;
}

// Zero-padded to 16 lower-case hex digits, the form ForeignRecords filters for: handle 0x1A2B
// gives "0000000000001a2b".
std::string RecordName(Hwnd hwnd) {
  char name[32];
  std::snprintf(name, sizeof name, "%016llx",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(hwnd)));
  return name;
}

// Pid 12 with start 345 gives "kvx-ui/12/345". ReadRecord checks this prefix, so the two must
// change together.
std::string SocketName(const ProcessIdentity& me) {
  return "kvx-ui/" + std::to_string(me.pid) + "/" + std::to_string(me.start);
}

// A record holds one field per line, so a raw line break in a title would start a new field.
// Doubling the backslash lets Unescape tell a written "\n" from a real line break.
std::string Escape(std::u16string_view text) {
  std::string utf8;
  WideToUtf8(text, utf8);
  std::string out;
  for (char c : utf8) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

std::u16string Unescape(std::string_view text) {
  std::string utf8;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      // Any escaped character other than n stands for itself, which also turns a doubled backslash
      // back into one. A lone backslash at the end is kept by the other branch.
      utf8 += text[i + 1] == 'n' ? '\n' : text[i + 1];
      ++i;
    } else {
      utf8 += text[i];
    }
  }
  std::u16string out;
  Utf8ToWide(utf8, out);
  return out;
}

// Rewrites the whole record from the window's present state. Other processes see a change of
// title, visibility or z only after this has run again.
void WriteRecord(const WindowData& w) {
  std::string body = "kvx-window 1\n";
  ProcessIdentity me = CurrentProcess();
  body += "pid " + std::to_string(me.pid) + "\n";
  body += "start " + std::to_string(me.start) + "\n";
  body += "socket " + SocketName(me) + "\n";
  body += "class " + Escape(w.cls->name) + "\n";
  body += "title " + Escape(w.text) + "\n";
  body += std::string("visible ") + ((w.style & kWsVisible) ? "1" : "0") + "\n";
  body += std::string("iconic ") + (w.iconic ? "1" : "0") + "\n";
  body += "z " + std::to_string(w.z) + "\n";
  // Readers in other processes share no lock with this one, so the file is replaced as a whole
  // instead of being edited in place.
  WriteFileAtomic(
      JoinPath(RegistryDir(), RecordName(w.hwnd)),
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(body.data()), body.size()), false);
}

// Accepts plain decimal digits without sign or blanks, and leaves *out alone on failure. "42" runs
// through 4 and then 4 * 10 + 2.
bool ParseNumber(std::string_view s, uint64_t* out) {
  if (s.empty() || s.size() > 20) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  *out = v;
  return true;
}

// Reads a record; false for a missing or damaged one.
bool ReadRecord(const std::string& path, Hwnd hwnd, Record* out) {
  std::vector<uint8_t> bytes;
  auto size = FileSize(path);
  if (!size || *size > kMaxRecordBytes || !ReadWholeFile(path, bytes)) return false;
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!text.starts_with("kvx-window 1\n")) return false;
  Record r;
  r.hwnd = hwnd;
  uint64_t pid = 0;
  bool have_pid = false, have_socket = false;
  // The header line passes through this loop too. Its key matches no branch, and unknown keys are
  // skipped in the same way.
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // A last line without a line break is still parsed; clearing the text then ends the loop.
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    size_t sp = line.find(' ');
    if (sp == std::string_view::npos) continue;
    std::string_view key = line.substr(0, sp), value = line.substr(sp + 1);
    uint64_t n = 0;
    // The upper bound keeps the later narrowing to int32_t exact.
    if (key == "pid" && ParseNumber(value, &n) && n > 0 && n < 0x7FFFFFFF) {
      pid = n;
      have_pid = true;
    } else if (key == "start" && ParseNumber(value, &n)) {
      r.owner.start = n;
    } else if (key == "socket" && value.starts_with("kvx-ui/") && value.size() < 100) {
      r.socket = std::string(value);
      have_socket = true;
    } else if (key == "class") {
      r.cls = Unescape(value);
    } else if (key == "title") {
      r.title = Unescape(value);
    } else if (key == "visible") {
      r.visible = value == "1";
    } else if (key == "iconic") {
      r.iconic = value == "1";
    } else if (key == "z" && ParseNumber(value, &n)) {
      r.z = n;
    }
  }
  // Without a pid the owner cannot be tested for life, and without a socket it cannot be reached.
  // The other fields may be absent and keep their defaults.
  if (!have_pid || !have_socket) return false;
  r.owner.pid = static_cast<int32_t>(pid);
  *out = r;
  return true;
}

// The records of live processes other than this one; records of ended
// processes are removed on the way.
std::vector<Record> ForeignRecords() {
  std::vector<Record> out;
  std::string dir = RegistryDir();
  DIR* d = ::opendir(dir.c_str());
  if (!d) return out;
  const ProcessIdentity me = CurrentProcess();
  // The names are gathered and the directory closed before any record is removed, so the walk does
  // not run over a listing it is changing.
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    // Leaves out ".", ".." and files that are not records. It also means std::stoull below cannot
    // throw: 16 hex digits always parse and fit in 64 bits.
    if (name.size() == 16 && name.find_first_not_of("0123456789abcdef") == std::string::npos)
      names.push_back(name);
  }
  ::closedir(d);
  for (const std::string& name : names) {
    Hwnd hwnd = reinterpret_cast<Hwnd>(static_cast<uintptr_t>(std::stoull(name, nullptr, 16)));
    Record r;
    std::string path = JoinPath(dir, name);
    // An unreadable record is skipped but stays on disk; removal needs a readable record whose
    // owner has ended.
    if (!ReadRecord(path, hwnd, &r)) continue;
    if (r.owner.pid == me.pid) continue;
    if (!IsProcessAlive(r.owner)) {
      RemoveFile(path);
      continue;
    }
    out.push_back(std::move(r));
  }
  return out;
}

// Looks up one handle directly by file name. False means the window is this process's own, or its
// record is missing, damaged or left by an ended process.
bool ForeignRecord(Hwnd hwnd, Record* out) {
  const uintptr_t value = reinterpret_cast<uintptr_t>(hwnd);
  const ProcessIdentity me = CurrentProcess();
  // The upper half of a handle is compared with the pid, which settles own windows without
  // touching a file: in process 0x1234, 0x0000123400000005 is refused here. Null and other values
  // up to 0xFFFF are refused as well.
  if (static_cast<int32_t>(value >> 32) == me.pid || value <= 0xFFFF) return false;
  std::string path = JoinPath(RegistryDir(), RecordName(hwnd));
  if (!ReadRecord(path, hwnd, out)) return false;
  if (out->owner.pid == me.pid) return false;
  if (!IsProcessAlive(out->owner)) {
    RemoveFile(path);
    return false;
  }
  return true;
}

// Builds a Linux abstract socket address: the leading zero byte in sun_path means that no file is
// created and the name disappears with the socket.
bool AbstractAddress(const std::string& name, sockaddr_un* addr, socklen_t* len) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  if (name.size() + 1 > sizeof addr->sun_path) return false;
  // The length covers exactly the name, because in an abstract address trailing zero bytes would
  // count as part of it. "kvx-ui/12/345" gives 2 + 1 + 13 = 16.
  std::memcpy(addr->sun_path + 1, name.data(), name.size());
  *len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return true;
}

// One request to another process and its reply.
bool Transact(const Record& r, const WireRequest& req, const std::u16string* text,
              uint32_t timeout_ms, WireReply* reply) {
  sockaddr_un addr;
  socklen_t len = 0;
  if (!AbstractAddress(r.socket, &addr, &len)) return false;
  // SOCK_SEQPACKET keeps message borders, so one send arrives as one recv and no length prefix or
  // reassembly is needed.
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0) {
    std::vector<uint8_t> packet(sizeof req + (text ? text->size() * 2 : 0));
    std::memcpy(packet.data(), &req, sizeof req);
    if (text && !text->empty())
      std::memcpy(packet.data() + sizeof req, text->data(), text->size() * 2);
    // MSG_NOSIGNAL turns a vanished peer into an error return; otherwise SIGPIPE could end this
    // process.
    if (::send(fd, packet.data(), packet.size(), MSG_NOSIGNAL) ==
        static_cast<ssize_t>(packet.size())) {
      pollfd p{fd, POLLIN, 0};
      // The extra 500 ms let the peer's own timeout run out and its refusal still arrive.
      // kInfinite becomes -1, which makes poll wait without limit.
      int wait = timeout_ms == kInfinite
                     ? -1
                     : static_cast<int>(std::min<uint32_t>(timeout_ms + 500, 0x7FFFFFFF));
      if (::poll(&p, 1, wait) == 1) {
        WireReply got;
        ssize_t n = ::recv(fd, &got, sizeof got, 0);
        if (n == static_cast<ssize_t>(sizeof got) && got.magic == kWireMagic) {
          *reply = got;
          ok = true;
        }
      }
    }
  }
  ::close(fd);
  return ok;
}

// What another process may send or post: messages whose parameters are
// plain values (or window handles, which are looked up, never followed), and
// the two text messages whose text travels with the request. A pointer from
// another process is never followed.
bool AcceptFromAnotherProcess(uint32_t msg, LParam lp, bool has_text, const ClassRec& cls) {
  if (has_text) return msg == kWmSettingChange || msg == kWmSetText;
  // From kWmUser upwards the meaning belongs to the window class, so these pass for any class
  // except those run by the two procedures named here.
  if (msg >= kWmUser) return cls.proc != TooltipProc && cls.proc != ComboListProc;
  if (msg >= kWmMouseMove && msg <= kWmRButtonUp) return true;
  switch (msg) {
    case kWmNull:
    case kWmClose:
    case kWmSysCommand:
    case kWmCommand:
    case kWmTimer:
    case kWmEnable:
    case kWmShowWindow:
    case kWmActivate:
    case kWmGetTextLength:
    case kWmKeyDown:
    case kWmKeyUp:
    case kWmChar:
    case kWmMouseLeave:
      return true;
    case kWmSettingChange:
      // Without travelling text a non-zero lParam would be a pointer of the sender. kWmSetText
      // without text ends in the default branch and is refused.
      return lp == 0;
    default:
      return false;
  }
}

// Checks the packet and the target under the lock, then acts after releasing it: the calls below
// can run window code that locks S().mu again, and a std::mutex cannot be locked twice by one
// thread.
WireReply Serve(const uint8_t* data, size_t size) {
  WireReply reply;
  WireRequest req;
  if (size < sizeof req) return reply;
  std::memcpy(&req, data, sizeof req);
  // The size must match exactly: 5 text units need 48 + 10 = 58 bytes. This is what keeps the copy
  // below inside the packet.
  if (req.magic != kWireMagic || req.text_units > kMaxTextUnits ||
      size != sizeof req + static_cast<size_t>(req.text_units) * 2)
    return reply;
  std::u16string text(req.text_units, u'\0');
  if (req.text_units) std::memcpy(text.data(), data + sizeof req, text.size() * 2);
  Hwnd hwnd = reinterpret_cast<Hwnd>(static_cast<uintptr_t>(req.hwnd));
  {
    std::lock_guard<std::mutex> lock(S().mu);
    WindowData* w = Find(hwnd);
    // Child windows are not reachable from outside, just as they have no record.
    if (!w || (w->style & kWsChild)) return reply;
    if (req.kind != kWireShow && !AcceptFromAnotherProcess(req.msg, static_cast<LParam>(req.lparam),
                                                           req.has_text != 0, *w->cls))
      return reply;
  }
  // The text pointer leads to this thread's own copy, which lives until Serve returns. The lparam
  // sent along with a text is ignored.
  const LParam lp =
      req.has_text ? reinterpret_cast<LParam>(text.c_str()) : static_cast<LParam>(req.lparam);
  LResult result = 0;
  switch (req.kind) {
    case kWirePost:
      // A posted message is handled after Serve has returned and the text is gone, so a post with
      // text is refused.
      reply.ok = !req.has_text && PostMessage(hwnd, req.msg, static_cast<WParam>(req.wparam), lp);
      break;
    case kWireSend:
      reply.ok = SendMessageTimeout(hwnd, req.msg, static_cast<WParam>(req.wparam), lp, kSmtoNormal,
                                    req.timeout_ms, &result);
      reply.result = result;
      break;
    case kWireShow:
      reply.ok = 1;
      reply.result = ShowWindow(hwnd, static_cast<int>(req.wparam)) ? 1 : 0;
      break;
    default:
      break;
  }
  return reply;
}

// Takes one client at a time, so a send in progress delays the next client, which waits in the
// listen queue.
void ServeLoop(int listener) {
  {
    std::lock_guard<std::mutex> lock(S().mu);
    CurrentQueue().service = true;
  }
  // The 16 spare bytes let an oversized packet arrive longer than the largest valid one, so
  // Serve's size check rejects it; an exact fit could cut it to a valid size.
  std::vector<uint8_t> buffer(sizeof(WireRequest) + kMaxTextUnits * 2 + 16);
  for (;;) {
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    // Only processes of this user may reach its windows.
    ucred cred{};
    // The kernel supplies these credentials, not the client, so a process cannot claim another
    // user id in its request.
    socklen_t cred_len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &cred_len) != 0 ||
        cred.uid != ::getuid()) {
      ::close(fd);
      continue;
    }
    pollfd p{fd, POLLIN, 0};
    // A client that connects and stays silent holds up the channel for two seconds at most.
    if (::poll(&p, 1, 2000) == 1) {
      ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
      if (n > 0) {
        WireReply reply = Serve(buffer.data(), static_cast<size_t>(n));
        ::send(fd, &reply, sizeof reply, MSG_NOSIGNAL);
      }
    }
    ::close(fd);
  }
}

// Runs once per process, and a failure is not retried. Local windows go on working, but requests
// from other processes then find no listener.
void StartServer() {
  static std::once_flag once;
  std::call_once(once, [] {
    sockaddr_un addr;
    socklen_t len = 0;
    if (!AbstractAddress(SocketName(CurrentProcess()), &addr, &len)) return;
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, 16) != 0) {
      ::close(fd);
      DebugOutput("ui: the window channel of this process cannot be opened");
      return;
    }
    std::thread(ServeLoop, fd).detach();
  });
}

// Names the same two messages as the has_text case of AcceptFromAnotherProcess; a message added to
// one list needs adding to the other.
bool TextMessage(uint32_t msg) {
  return msg == kWmSettingChange || msg == kWmSetText;
}

}  // namespace

void RegisterTopLevel(WindowData& w) {
  // The socket is opened before the record is published, so that a process finding the record can
  // connect straight away.
  StartServer();
  WriteRecord(w);
}

void UpdateTopLevelRecord(WindowData& w) {
  if (!(w.style & kWsChild)) WriteRecord(w);
}

void RemoveTopLevelRecord(Hwnd hwnd) {
  RemoveFile(JoinPath(RegistryDir(), RecordName(hwnd)));
}

// Waits until the other process has handled the message or the timeout passes. False covers an
// unknown window, a broken channel and a refusal, and leaves *result alone.
bool ForeignSend(Hwnd hwnd, uint32_t msg, WParam wp, LParam lp, uint32_t timeout_ms,
                 LResult* result) {
  Record r;
  if (!ForeignRecord(hwnd, &r)) return false;
  WireRequest req;
  req.kind = kWireSend;
  req.hwnd = reinterpret_cast<uintptr_t>(hwnd);
  req.msg = msg;
  req.timeout_ms = timeout_ms;
  req.wparam = wp;
  req.lparam = lp;
  std::u16string text;
  if (TextMessage(msg) && lp) {
    text = reinterpret_cast<const char16_t*>(lp);
    if (text.size() > kMaxTextUnits) text.resize(kMaxTextUnits);
    req.has_text = 1;
    req.text_units = static_cast<uint32_t>(text.size());
  }
  WireReply reply;
  if (!Transact(r, req, &text, timeout_ms, &reply) || !reply.ok) return false;
  if (result) *result = static_cast<LResult>(reply.result);
  return true;
}

// The reply confirms that the message was queued, not that it was handled.
bool ForeignPost(Hwnd hwnd, uint32_t msg, WParam wp, LParam lp) {
  Record r;
  if (!ForeignRecord(hwnd, &r)) return false;
  WireRequest req;
  req.kind = kWirePost;
  req.hwnd = reinterpret_cast<uintptr_t>(hwnd);
  req.msg = msg;
  req.wparam = wp;
  req.lparam = lp;
  WireReply reply;
  return Transact(r, req, nullptr, kPostTimeout, &reply) && reply.ok;
}

// False can mean that the window was not reached or that ShowWindow itself returned false there.
bool ForeignShow(Hwnd hwnd, int command) {
  Record r;
  if (!ForeignRecord(hwnd, &r)) return false;
  WireRequest req;
  req.kind = kWireShow;
  req.hwnd = reinterpret_cast<uintptr_t>(hwnd);
  req.wparam = static_cast<uint64_t>(command);
  WireReply reply;
  return Transact(r, req, nullptr, kShowTimeout, &reply) && reply.ok && reply.result;
}

// Answers from the record alone without contacting the owner, so it works while that process is
// busy. Null outputs are skipped.
bool ForeignState(Hwnd hwnd, bool* visible, bool* iconic, uint32_t* pid, std::u16string* title) {
  Record r;
  if (!ForeignRecord(hwnd, &r)) return false;
  if (title) *title = r.title;
  if (visible) *visible = r.visible;
  if (iconic) *iconic = r.iconic;
  if (pid) *pid = static_cast<uint32_t>(r.owner.pid);
  return true;
}

std::vector<Hwnd> ForeignTopLevels() {
  std::vector<Record> records = ForeignRecords();
  std::sort(records.begin(), records.end(),
            [](const Record& a, const Record& b) { return a.z > b.z; });
  std::vector<Hwnd> out;
  for (const Record& r : records) out.push_back(r.hwnd);
  return out;
}

}  // namespace detail

using namespace detail;

namespace {

// Holds copies, so names can be compared after the lock is released and the window data may have
// gone.
struct Candidate {
  Hwnd hwnd;
  uint64_t z;
  std::u16string cls;
  std::u16string title;
};

}  // namespace

// A null argument matches anything. The class is compared without regard to case, the title
// exactly, and the match with the highest z wins.
Hwnd FindWindow(const char16_t* class_name, const char16_t* title) {
  std::vector<Candidate> all;
  {
    std::lock_guard<std::mutex> lock(S().mu);
    for (Hwnd h : S().top_levels)
      if (WindowData* w = Find(h)) all.push_back({h, w->z, w->cls->name, w->text});
  }
  for (const Record& r : ForeignRecords()) all.push_back({r.hwnd, r.z, r.cls, r.title});
  // Being stable, the sort leaves this process's windows ahead of foreign ones with an equal z.
  std::stable_sort(all.begin(), all.end(),
                   [](const Candidate& a, const Candidate& b) { return a.z > b.z; });
  const std::u16string want_class = class_name ? Lower(class_name) : std::u16string();
  for (const Candidate& c : all) {
    if (class_name && Lower(c.cls) != want_class) continue;
    if (title && c.title != title) continue;
    return c.hwnd;
  }
  return nullptr;
}

Hwnd FindWindowA(const char* class_name, const char* title) {
  std::u16string c, t;
  if (class_name && !AnsiToWide(class_name, c)) return nullptr;
  if (title && !AnsiToWide(title, t)) return nullptr;
  return FindWindow(class_name ? c.c_str() : nullptr, title ? t.c_str() : nullptr);
}

// Own windows come first and foreign ones follow; unlike in FindWindow, the two groups are not
// merged by z.
std::vector<Hwnd> EnumTopLevelWindows() {
  std::vector<Hwnd> out;
  {
    std::lock_guard<std::mutex> lock(S().mu);
    out = S().top_levels;
  }
  for (Hwnd h : ForeignTopLevels()) out.push_back(h);
  return out;
}

// Returns 0 when neither this process nor a live record knows the handle.
uint32_t GetWindowProcessId(Hwnd hwnd) {
  {
    std::lock_guard<std::mutex> lock(S().mu);
    if (Find(hwnd)) return CurrentProcessId();
  }
  uint32_t pid = 0;
  ForeignState(hwnd, nullptr, nullptr, &pid);
  return pid;
}

}  // namespace platform::ui
