/*
 * Runs the escaping, wrapping and unwrapping of envelope texts through tables of input and
 * expected output.
 */
#include <gtest/gtest.h>

#include "common/shared/KrMessage/EnvelopeText.h"

namespace {

struct Case {
  const char* in;
  const char* out;
};

TEST(EnvelopeText, Escape) {
  const Case cases[] = {
      {"O'Brien & Sons", "O\\'Brien \\& Sons"},
      {"<\">", "\\<\\\"\\>"},
      {"a\r\nb", "a\nb"},
      {"O\\'Brien", "O\\'Brien"},  // escaping twice equals escaping once
      {"<![CDATA[x]]>", "x"},
      {"back\\slash", "back\\slash"},
  };
  for (const auto& c : cases) EXPECT_EQ(envelope::Escape(c.in), c.out) << c.in;
}

// Only a missing marker is added: an open text gains just its end, and a wrapped one, plain or
// entity-coded, stays as it is.
TEST(EnvelopeText, Wrap) {
  const Case cases[] = {
      {"hello", "<![CDATA[hello]]>"},
      {"<![CDATA[done]]>", "<![CDATA[done]]>"},
      {"&lt;![CDATA[done]]&gt;", "&lt;![CDATA[done]]&gt;"},
      {"<![CDATA[open", "<![CDATA[open]]>"},
      {"a]]>b", "<![CDATA[a]]>b]]>"},
      {"", "<![CDATA[]]>"},
  };
  for (const auto& c : cases) EXPECT_EQ(envelope::Wrap(c.in), c.out) << c.in;
}

// A start marker at the front decides whether end markers are removed. A bare LF becomes CR LF,
// while an existing CR LF is not doubled.
TEST(EnvelopeText, Unwrap) {
  const Case cases[] = {
      {"<![CDATA[a\\&b]]>", "a&b"},       {"&lt;![CDATA[x]]&gt;", "x"}, {"<![CDATA[a]]>b]]>", "ab"},
      {"plain]]>", "plain]]>"},  // no start marker: end markers stay
      {"l1\nl2\r\nl3", "l1\r\nl2\r\nl3"}, {"\\'\\\"", "'\""},
  };
  for (const auto& c : cases) EXPECT_EQ(envelope::Unwrap(c.in), c.out) << c.in;
}

}  // namespace
