// The outcome of a synchronisation or fetch step: a return code and, when it failed, its error.
#pragma once

#include <optional>

#include "platform/foundation/Error.h"

namespace skylark {

struct Result {
  qint64 ret = 0;              // 0 when made; -1 after resultWithError; a step may store a count
  std::optional<Error> err;    // the error of a failed step; nothing when it succeeded

  // Marks this result failed with the error.
  void resultWithError(Error error) {
    err = std::move(error);
    ret = -1;
  }
  bool hasError() const { return err.has_value(); }

  static Result failure(Error error) {
    Result r;
    r.resultWithError(std::move(error));
    return r;
  }
};

}  // namespace skylark
