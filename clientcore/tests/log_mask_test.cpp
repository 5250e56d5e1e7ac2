/*
 * Checks that request bodies and server replies lose their secrets before they are logged. The
 * secret part is replaced by as many asterisks as it has characters, while the other fields, the
 * header line and the line ends stay as they were. Which field is hidden depends on the keyword of
 * the line.
 */
#include <gtest/gtest.h>

#include "clientcore/KrLogMask.h"

namespace clientcore {
namespace {

// Shaped like a real account auth: 32 hex digits followed by the AuthId auth-1, 38 characters in
// all.
const std::string kAuth = "fedcba9876543210fedcba9876543210auth-1";
const std::string kMasked(kAuth.size(), '*');

TEST(LogMaskTest, RequestBodies) {
  struct Case {
    std::string body, masked;
  };
  const std::string head = "reqheader: id,ip,CoreDLL,app,en,SP1,0\r\n";
  // The auth is field two of reqstatus and reqcapability, three of reqsend and reqsendmm, and four
  // of reqdeletescheduled; reqregister hides the unique string in field ten. The document after
  // the blank line is left alone even where it looks like a request line, and a line too short to
  // hold the field comes back unchanged.
  const Case cases[] = {
      {head + "reqstatus00: ACC1," + kAuth + ",7\r\n",
       head + "reqstatus00: ACC1," + kMasked + ",7\r\n"},
      {head + "reqsend00: G,ACC1," + kAuth + ",,o,split,,,,,,text,+49,+48\r\n",
       head + "reqsend00: G,ACC1," + kMasked + ",,o,split,,,,,,text,+49,+48\r\n"},
      {head + "reqdeletescheduled00: 5,1,ACC1," + kAuth + "\r\n",
       head + "reqdeletescheduled00: 5,1,ACC1," + kMasked + "\r\n"},
      {head + "reqcapability00: ACC1," + kAuth + "\r\n",
       head + "reqcapability00: ACC1," + kMasked + "\r\n"},
      {head + "reqsendmm00: G,ACC1," + kAuth + ",,,,,,,,,,,,\r\n\r\n<doc>reqstatus00: a,b</doc>",
       head + "reqsendmm00: G,ACC1," + kMasked + ",,,,,,,,,,,,\r\n\r\n<doc>reqstatus00: a,b</doc>"},
      {head + "reqregister00: 1,2,a,b,c,d,e,f,g,fedcba9876543210fedcba9876543210,t8\r\n",
       head + "reqregister00: 1,2,a,b,c,d,e,f,g," + std::string(32, '*') + ",t8\r\n"},
      {head + "reqqueryregister00: 1,2,a,b,c,d,e,f,g\r\n",
       head + "reqqueryregister00: 1,2,a,b,c,d,e,f,g\r\n"},
      {"reqstatus00: ACC1", "reqstatus00: ACC1"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(MaskRequestBodyForLog(c.body), c.masked) << c.body;
}

TEST(LogMaskTest, RegistrationAnswer) {
  std::string reply =
      "HTTP/1.1 200 OK\r\n\r\nrsphead00: 5000\r\nrspregister00: 0,OK,,Registered,ACC7,key,with,"
      "commas\r\n";
  std::string masked = MaskReplyForLog(reply);
  EXPECT_EQ(masked.find("key,with,commas"), std::string::npos) << masked;
  // An AuthId may itself hold commas, so the mask runs to the end of the line: key,with,commas
  // becomes 15 asterisks.
  EXPECT_NE(masked.find("rspregister00: 0,OK,,Registered,ACC7,***************\r\n"),
            std::string::npos)
      << masked;
  EXPECT_NE(masked.find("rsphead00: 5000\r\n"), std::string::npos) << masked;
  // The parser reads any version of the line, so the mask covers every version.
  masked = MaskReplyForLog("rspregister01: 0,OK,,Registered,ACC7,key-99\r\n");
  EXPECT_EQ(masked.find("key-99"), std::string::npos) << masked;
  masked = MaskRequestBodyForLog("reqstatus07: ACC1,0123456789abcdef0123456789abcdefkey-99\r\n");
  EXPECT_EQ(masked.find("key-99"), std::string::npos) << masked;
}

}  // namespace
}  // namespace clientcore
