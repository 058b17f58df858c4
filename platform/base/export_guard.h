// The one guard of a library export's body: nothing thrown leaves an export,
// which reports every failure by its result instead.
//
//   KVX_API int Merge_KVX(const char* to, const char* from) {
//     return platform::GuardExport(0, [&] { return MergeDocuments(to, from); });
//   }
//
// The result type is the body's. An exception gives `on_error`, the failure
// result of the export's contract; memory running out gives `on_no_memory`
// where the contract names a result of its own for that (the metadata
// exports' -1), else `on_error` as well.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

namespace platform {

template <typename Body, typename R = std::invoke_result_t<Body&>>
R GuardExport(std::type_identity_t<R> on_error, std::type_identity_t<R> on_no_memory,
              Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return on_no_memory;
  } catch (...) {
    return on_error;
  }
}

template <typename Body, typename R = std::invoke_result_t<Body&>>
R GuardExport(std::type_identity_t<R> on_error, Body&& body) noexcept {
  return GuardExport(on_error, on_error, std::forward<Body>(body));
}

// An export without a result: a failure is dropped.
template <typename Body>
void GuardExport(Body&& body) noexcept {
  static_assert(std::is_void_v<std::invoke_result_t<Body&>>, "a result needs its failure value");
  try {
    body();
  } catch (...) {
  }
}

}  // namespace platform
