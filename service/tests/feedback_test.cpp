#include <gtest/gtest.h>

#include "store/store.hpp"
#include "support/service_process.hpp"

namespace trovek::service::testing {
namespace {

struct Kept {
  std::string app, version, message, reply_to;
};

std::vector<Kept> kept_feedback(const ServiceProcess& service) {
  Store store(service.database(), 1);
  return store.read([](Connection& c) {
    std::vector<Kept> rows;
    auto q =
        c.sql("SELECT app, version, message, coalesce(reply_to, '') FROM feedback ORDER BY id");
    while (q->step() == StepResult::Row) {
      rows.push_back({q->column_text(0), q->column_text(1), q->column_text(2), q->column_text(3)});
    }
    return rows;
  });
}

HttpResponse post_feedback(const ServiceProcess& service, const std::string& form,
                           Headers headers) {
  headers.emplace("Content-Type", "application/x-www-form-urlencoded");
  return service.request("POST", "/feedback", form, headers);
}

TEST(Feedback, ThePageOpensFromTheAppWithoutASignIn) {
  ServiceProcess service;
  HttpResponse page = service.request("GET", "/feedback?app=linux&v=0.3.7");
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(page.header("content-type"), "text/html; charset=utf-8");
  EXPECT_NE(page.header("content-security-policy").find("frame-ancestors 'none'"),
            std::string::npos);
  EXPECT_NE(page.body.find("name=\"app\" value=\"linux\""), std::string::npos);
  EXPECT_NE(page.body.find("name=\"v\" value=\"0.3.7\""), std::string::npos);
}

TEST(Feedback, AMessageFromItsOwnPageIsKept) {
  ServiceProcess service;
  std::string own = service.base_url();
  HttpResponse sent = post_feedback(
      service, "app=linux&v=0.3.7&message=Dark+mode+please%0AThanks&reply_to=Bo%40Example.com",
      {{"Origin", own}});
  EXPECT_EQ(sent.status, 200);
  EXPECT_NE(sent.body.find("Thank you"), std::string::npos);
  std::vector<Kept> rows = kept_feedback(service);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].app, "linux");
  EXPECT_EQ(rows[0].version, "0.3.7");
  EXPECT_EQ(rows[0].message, "Dark mode please\nThanks");
  EXPECT_EQ(rows[0].reply_to, "bo@example.com");
}

TEST(Feedback, WhatCannotBeKeptIsRefusedAndNothingIsStored) {
  ServiceProcess service;
  struct Case {
    const char* name;
    std::string form;
    Headers headers;
    unsigned status;
  };
  const std::vector<Case> cases = {
      {"another site", "message=spam", {{"Origin", "https://evil.example"}}, 403},
      {"an opaque origin", "message=spam", {{"Origin", "null"}}, 403},
      {"nothing written", "message=+++&reply_to=cy%40example.com", {}, 400},
      {"a bad reply address", "message=Idea&reply_to=cy", {}, 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpResponse answer = post_feedback(service, c.form, c.headers);
    EXPECT_EQ(answer.status, c.status);
    // The person's words come back in the form for them to correct, not lost.
    if (c.status == 400) {
      EXPECT_NE(answer.body.find("class=\"error\""), std::string::npos);
    }
  }
  EXPECT_TRUE(kept_feedback(service).empty());
}

}  // namespace
}  // namespace trovek::service::testing
