// What a request does after a redirecting answer: the next request of the chain, a failure, or
// nothing (the answer is final). The rules are the client's own: 303 and by default 301 and 302
// go on as a GET without body keeping only "User-Agent" and "Accept"; 307 (and 301/302 when the
// request asks for the RFC's reading) keeps the method, the body and the headers; at most 10 are
// followed. Three more keep credentials where they were given: https never goes on over plain
// http, the owner's cookies never follow, and a change of origin drops the "Authorization"
// header and the request's user and password.
#pragma once

#include "platform/net/HttpRequest.h"

namespace skylark::http {

inline constexpr int kMaxRedirects = 10;

struct RedirectStep {
  enum class Kind { Final, Follow, Fail };
  Kind kind = Kind::Final;
  HttpRequestSpec next;  // of Follow
  Error error;           // of Fail
};

// `followed`: the redirects this request followed before this answer.
RedirectStep redirectFor(const HttpRequestSpec& spec, int status, const QByteArray& location, int followed);

}  // namespace skylark::http
