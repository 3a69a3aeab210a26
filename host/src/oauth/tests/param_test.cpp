#include <gtest/gtest.h>

#include "oauth/oauth.hpp"

namespace trovek::oauth {
namespace {

TEST(ParamTest, FindsAndDecodes) {
  struct Case {
    std::string line;
    std::string name;
    std::optional<std::string> value;
  };
  const std::vector<Case> cases = {
      {"GET /?code=abc HTTP/1.1", "code", "abc"},
      {"GET /?state=s&code=abc HTTP/1.1", "code", "abc"},
      {"GET /?code=a%2Bb+c HTTP/1.1", "code", "a+b c"},
      {"GET /?code=%41%4a%4A HTTP/1.1", "code", "AJJ"},
      {"GET /?code=caf%C3%A9 HTTP/1.1", "code", "café"},
      {"GET /?code=%F0%9F%98%80 HTTP/1.1", "code", "\U0001F600"},
      // "=" inside a value belongs to the value; the first matching key wins.
      {"GET /?code=a=b&code=c HTTP/1.1", "code", "a=b"},
      {"GET /?code= HTTP/1.1", "code", ""},
      // A "%" without two hexadecimal digits stays as it is.
      {"GET /?code=100%&x=1 HTTP/1.1", "code", "100%"},
      {"GET /?code=%4 HTTP/1.1", "code", "%4"},
      {"GET /?code=%zz HTTP/1.1", "code", "%zz"},
      // Bytes that are not UTF-8 become U+FFFD, one per maximal ill-formed part.
      {"GET /?code=a%FFb HTTP/1.1", "code", "a\uFFFDb"},
      {"GET /?code=%E2%82 HTTP/1.1", "code", "\uFFFD"},
      {"GET /?code=%E2%82x HTTP/1.1", "code", "\uFFFDx"},
      {"GET /?code=%C0%AF HTTP/1.1", "code", "\uFFFD\uFFFD"},
      {"GET /?code=%ED%A0%80 HTTP/1.1", "code", "\uFFFD\uFFFD\uFFFD"},
      {"GET /?code=%F4%90%80%80 HTTP/1.1", "code", "\uFFFD\uFFFD\uFFFD\uFFFD"},
      // Keys match exactly.
      {"GET /?Code=abc HTTP/1.1", "code", std::nullopt},
      {"GET /?xcode=abc HTTP/1.1", "code", std::nullopt},
      {"GET /?code%3D=abc HTTP/1.1", "code", std::nullopt},
      // A piece without "=" before the name ends the search.
      {"GET /?flag&code=abc HTTP/1.1", "code", std::nullopt},
      {"GET /?&code=abc HTTP/1.1", "code", std::nullopt},
      {"GET /?code=abc&flag HTTP/1.1", "code", "abc"},
      {"GET /?state=x&error=access_denied HTTP/1.1", "error", "access_denied"},
      // No query, no target, or a target that is not the second word.
      {"GET /favicon.ico HTTP/1.1", "code", std::nullopt},
      {"GET /? HTTP/1.1", "code", std::nullopt},
      {"GET", "code", std::nullopt},
      {"", "code", std::nullopt},
      {"GET  \t/?code=spaced HTTP/1.1", "code", "spaced"},
      {"/?code=first GET HTTP/1.1", "code", std::nullopt},
      {"GET /?code=no-version", "code", "no-version"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(param(c.line, c.name), c.value) << c.line;
  }
}

TEST(RedirectTest, TakesTheCodeElseTheErrorFromTheRequestLine) {
  struct Case {
    std::string head;
    std::optional<std::string> code;
    std::optional<std::string> error;
  };
  const std::vector<Case> cases = {
      {"GET /?code=abc HTTP/1.1\r\nHost: localhost:1421\r\n\r\n", "abc", std::nullopt},
      {"GET /?error=access_denied HTTP/1.1\r\n\r\n", std::nullopt, "access_denied"},
      // The code wins when both come.
      {"GET /?error=late&code=abc HTTP/1.1\r\n\r\n", "abc", std::nullopt},
      // Only the request line counts, whichever line break ends it.
      {"GET /favicon.ico HTTP/1.1\r\nX-Code: /?code=abc\r\n\r\n", std::nullopt, std::nullopt},
      {"GET /favicon.ico HTTP/1.1\n/?code=abc HTTP/1.1\n\n", std::nullopt, std::nullopt},
      {"GET /?code=abc", "abc", std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const Redirect redirect = redirect_of(c.head);
    EXPECT_EQ(redirect.code, c.code) << c.head;
    EXPECT_EQ(redirect.error, c.error) << c.head;
  }
}

}  // namespace
}  // namespace trovek::oauth
