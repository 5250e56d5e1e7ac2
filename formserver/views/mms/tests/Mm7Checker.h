// An independent reading of a built MM7 request, for tests: GMime takes the MIME structure apart
// and libxml2 reads the SOAP envelope and the SMIL, so a fault of the writer's own text does not
// hide behind the reader that shares its assumptions. It accepts what the writer keeps on purpose:
// LF lines with CR LF between base64 lines, bare Content-IDs, unquoted 8-bit names, a SMIL
// labelled quoted-printable but written raw, lower-case priorities and empty number wrappers.
#pragma once

#include <gtest/gtest.h>

#include <string>

class MmsSlideList;

// Both boundaries and every part are found; every Content-ID is unique and every cid: of the SMIL
// names one; the decoded bodies equal the list's items in attachment order; the envelope and the
// SMIL are well formed, and the SMIL has one par per page.
::testing::AssertionResult CheckMm7Request(const std::string& request, const MmsSlideList& list);
