/*
 * Checks that one claimant on a session bus becomes the primary and that requests sent over the
 * bus reach its handler. Each test starts a bus of its own, claims the name with a handler, then
 * calls Instance::send with the bus address and a timeout and compares the answer or the error
 * text. The first test records what the handler receives, so it can tell a request refused on the
 * way from one the handler turned down. The second covers the name before a claim and after its
 * holder is destroyed.
 */
#include "sni/Instance.h"

#include <gtest/gtest.h>

#include <mutex>

#include "support/SessionBus.h"

namespace {

using namespace std::chrono_literals;
using sni::Instance;
using sni::InstanceRequest;
using Method = InstanceRequest::Method;

TEST(Instance, TheFirstOwnsTheNameAndASecondStartReachesItsHandlers) {
    testsupport::SessionBus bus;
    ASSERT_TRUE(bus.ok());
    // Guards received, which the handler fills while the test waits in send.
    std::mutex mutex;
    std::vector<InstanceRequest> received;
    // Keeps the reply for Slow beyond the handler's return, so that the test can use it once the
    // sender has given up.
    Instance::Reply late;
    Instance::Options options;
    options.busAddress = bus.address();
    options.handle = [&](const InstanceRequest& r, Instance::Reply reply) {
        {
            std::lock_guard lock(mutex);
            received.push_back(r);
        }
        if (r.method == Method::list) reply(std::string(R"({"items":[]})"));
        else if (r.method == Method::picker) reply(std::string(R"({"picker":null})"));
        else if (r.method == Method::activate && r.name == "Nothing") reply(base::Expected<std::string>::failure("no item is called Nothing"));
        else if (r.method == Method::activate && r.name == "Silent") return;  // the reply is dropped unanswered
        else if (r.method == Method::activate && r.name == "Slow") late = reply;  // answered after the timeout
        else reply(std::string());
    };
    auto first = Instance::claim(options);
    ASSERT_TRUE(first) << first.error();
    ASSERT_NE(first->primary, nullptr);

    Instance::Options second = options;
    // A claim that finds the name taken must succeed without a handler, since it has nothing to
    // serve.
    second.handle = nullptr;
    auto again = Instance::claim(second);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->primary, nullptr);
    // A leading colon marks a unique bus name, so owner identifies the connection that holds the
    // name.
    EXPECT_EQ(again->owner[0], ':');

    struct Case {
        const char* what;
        InstanceRequest request;
        bool ok;
        std::string text;  // the answer, or a part of the error
        bool reachesHandler;
    };
    const Case cases[] = {
        {"toggle", {Method::toggle, "", "", ""}, true, "", true},
        {"list", {Method::list, "", "", ""}, true, R"({"items":[]})", true},
        {"picker", {Method::picker, "", "", ""}, true, R"({"picker":null})", true},
        {"activate an entry", {Method::activate, "CopyQ", "Exit", ""}, true, "", true},
        {"the handler's error", {Method::activate, "Nothing", "", ""}, false, "no item is called Nothing", true},
        {"a handler that never answers", {Method::activate, "Silent", "", ""}, false, "gave no answer", true},
        {"an answer after the timeout", {Method::activate, "Slow", "", ""}, false, "no answer in time", true},
        {"a screenshot", {Method::screenshot, "", "", "/tmp/picker.png"}, true, "", true},
        {"a relative screenshot path", {Method::screenshot, "", "", "picker.png"}, false, "absolute path", false},
    };
    for (const auto& c : cases) {
        std::size_t before;
        {
            std::lock_guard lock(mutex);
            before = received.size();
        }
        // Silent and Slow both go unanswered but fail differently: the dropped reply is reported
        // as no answer given, while the one kept in late uses up the whole second.
        auto answer = Instance::send(c.request, bus.address(), 1s);
        ASSERT_EQ(answer.ok(), c.ok) << c.what << ": " << (answer ? *answer : answer.error());
        if (c.ok) {
            EXPECT_EQ(*answer, c.text) << c.what;
        } else {
            EXPECT_NE(answer.error().find(c.text), std::string::npos) << c.what << ": " << answer.error();
        }
        std::lock_guard lock(mutex);
        // A handled request adds one record and a refused one none: eight cases reach the handler,
        // so the relative path finds 8 records and must leave 8.
        ASSERT_EQ(received.size(), before + (c.reachesHandler ? 1 : 0)) << c.what;
        if (c.reachesHandler) {
            EXPECT_EQ(received.back(), c.request) << c.what;
        }
    }
    late(std::string("too late"));
}

TEST(Instance, WithoutAPrimaryTheSecondStartIsToldAndTheNameIsFreeAgainAfterIt) {
    testsupport::SessionBus bus;
    ASSERT_TRUE(bus.ok());
    auto none = Instance::send({Method::toggle, "", "", ""}, bus.address(), 1s);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "Kestrune is not running on this desktop");

    Instance::Options options;
    options.busAddress = bus.address();
    options.handle = [](const InstanceRequest&, Instance::Reply reply) { reply(std::string("first")); };
    {
        // The end of this block destroys first and with it the primary; the claim below succeeds
        // as primary only if that gives up the name.
        auto first = Instance::claim(options);
        ASSERT_TRUE(first && first->primary);
    }
    // A different answer shows that the later request reached the new handler and not the old one.
    options.handle = [](const InstanceRequest&, Instance::Reply reply) { reply(std::string("second")); };
    auto second = Instance::claim(options);
    ASSERT_TRUE(second && second->primary);
    auto answer = Instance::send({Method::toggle, "", "", ""}, bus.address(), 1s);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, "second");
}

}  // namespace
