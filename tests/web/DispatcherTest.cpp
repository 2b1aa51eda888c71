// The request dispatcher through a real HTTP client against the core's running web server.
#include "NullCoreCommands.h"
#include "ScopedTimeZone.h"
#include "WebCoreFixture.h"

#include "core/LocaleFormats.h"
#include "web/RequestDispatcher.h"
#include "web/WebForms.h"
#include "web/WebPages.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace quorvane;
using namespace std::chrono_literals;
using fakes::Http;
using Dispatch = quorvane::testsupport::WebCoreFixture;

// A page request is answered before its memo line is written, so the line for the one logged
// request here is awaited at the end. The Timer page and the two log paths add no line at all.
TEST_F(Dispatch, PagesByMethodAndPath)
{
    // The query string does not keep the path from matching the Timer page.
    const auto timer = Http(url("/Timer?x=1"));
    ASSERT_TRUE(timer.Ok);
    EXPECT_EQ(timer.Status, 200);
    EXPECT_EQ(timer.Body, *core->ForTests().Pages().TimerPageText());
    EXPECT_TRUE(core->ForTests().Memo().Lines().empty()); // the Timer page is not logged

    // Both paths answer 200 with an empty body while the memo is still empty.
    for (const char* path : {"/DataLog", "/MessageLog"}) {
        const auto empty = Http(url(path));
        EXPECT_EQ(empty.Status, 200) << path;
        EXPECT_EQ(empty.Body, "") << path;
    }
    // HEAD gets the status without a body, and like the Timer page it leaves no request line.
    const auto head = Http(url("/"), "HEAD");
    EXPECT_EQ(head.Status, 200);
    EXPECT_EQ(head.Body, "");
    EXPECT_TRUE(core->ForTests().Memo().Lines().empty());

    // The lower-case path does not match "/Timer", so it gets the main page, which is logged.
    const auto main = Http(url("/timer"));
    EXPECT_EQ(main.Status, 200);
    EXPECT_EQ(main.Body, *core->ForTests().Pages().MainPageText());
    fakes::PumpUntil([this] { return !core->ForTests().Memo().Lines().empty(); });
    // The stamp, the client address between [ipstart] and [ipend], and the request count between
    // [CS] and [CE]. The count is 1 because none of the earlier requests were logged.
    EXPECT_EQ(messages(), std::vector<std::string>{"06/01/26 12:00:00[ipstart]127.0.0.1[ipend] requested webpage [CS]1[CE]"});
}

// The same address asks twice with an event line in between. Its one request line is not
// duplicated: it leaves its place, goes to the end, and takes the new stamp and a count of 2.
TEST_F(Dispatch, EachClientAddressOwnsOneLineThatMovesToTheEnd)
{
    Http(url("/"));
    core->ForTests().Memo().AddEventLine("something else");
    clock.advance(5s);
    Http(url("/Main"));
    // Waiting only for two lines could stop early, while the request line is still first. Ending
    // on "[CE]" proves it has moved behind the event line.
    fakes::PumpUntil([this] { return core->ForTests().Memo().Lines().size() == 2 && core->ForTests().Memo().Lines().back().ends_with("[CE]"); });
    const auto& lines = core->ForTests().Memo().Lines();
    ASSERT_EQ(lines.size(), 2u);
    // Event lines are wrapped as "[stamp] message " with a trailing blank; request lines are not.
    EXPECT_EQ(lines[0], "[06/01/26 12:00:00] something else ");
    EXPECT_EQ(lines[1], "06/01/26 12:00:05[ipstart]127.0.0.1[ipend] requested webpage [CS]2[CE]");
}

// After 100000 filler lines the same address is logged 1001 times. The memo ends with one request
// line and its count, and the whole run has to finish within the test's time.
TEST_F(Dispatch, WebRequestLinesStayFastWithAHundredThousandLines)
{
    // The request line is found through an index, not by reading the memo.
    for (int i = 0; i < 100000; ++i)
        core->ForTests().Memo().PostEventLine("filler " + std::to_string(i));
    core->ForTests().Memo().LogWebRequest("10.0.0.9", "stamp");
    for (int i = 0; i < 1000; ++i)
        core->ForTests().Memo().LogWebRequest("10.0.0.9", "stamp");
    // 100000 fillers plus one request line: each repeat rewrites that line instead of adding
    // another.
    EXPECT_EQ(core->ForTests().Memo().Lines().size(), 100001u);
    EXPECT_EQ(core->ForTests().Memo().Lines().back(), "stamp[ipstart]10.0.0.9[ipend] requested webpage [CS]1001[CE]");
}

// The event line holds markup, which the log reply must escape while the memo keeps it raw.
TEST_F(Dispatch, CommandWordsAndTheLogReply)
{
    core->ForTests().Memo().AddEventLine("<script>alert(1)</script> & more");
    // The posted body, whether the reply begins with the main page, and the text that follows the
    // page.
    const struct {
        const char* body;
        bool page; // the main page comes first
        std::string after;
    } cases[] = {
        {"C1=ON&T1=log", false,
         "<p align=\"left\">[06/01/26 12:00:00] &lt;script&gt;alert(1)&lt;/script&gt; &amp; more </p>"},
        {"T1=data", false, ""},
        {"T1=exe", true, "<p align=\"left\"> Command EXE NOT executed </p>"},
        // Only the whole word is a command.
        {"T1=logout", true, ""},
        {"T1=data2", true, ""},
    };
    // Each reply is compared whole: the main page when the case asks for it, then the expected
    // tail.
    for (const auto& c : cases) {
        const auto reply = Http(url("/"), "POST", c.body);
        EXPECT_EQ(reply.Body, (c.page ? *core->ForTests().Pages().MainPageText() : std::string()) + c.after) << c.body;
    }
    // Form posts are not logged as page requests, and a command word switches no output.
    EXPECT_EQ(messages(), (std::vector<std::string>{"<script>alert(1)</script> & more",
                                                    "Outputs switched from the web by 127.0.0.1.",
                                                    "Outputs switched from the web by 127.0.0.1."}));
    // The first case ticks C1, yet all eight outputs are still off.
    EXPECT_EQ(core->ForTests().Outputs(), (std::array<bool, 8>{}));
}

// Timer B drives output 3, so C3 must stay off even in an authorised post.
TEST_F(Dispatch, OutputsChangeOnlyWithThePasswordAndNeverForTimerBoundOutputs)
{
    setWebPassword("pw");
    // Timers are indexed from zero, so index 1 is timer B.
    core->ForTests().LiveDati().TimerEnabled[1] = true;
    core->ForTests().LiveDati().TimerInput[1] = 2; // timer B drives output 3 (C3)
    // Three refused posts: a wrong password, the right one with more after it, and the right one
    // repeated after a wrong one.
    Http(url("/"), "POST", "C1=ON&C3=ON&T1=wrong");
    Http(url("/"), "POST", "C1=ON&C3=ON&T1=pwpw");
    Http(url("/"), "POST", "C1=ON&C3=ON&T1=wrong&T1=pw"); // one password per request
    // Nothing switched and nothing logged means every refused post was turned away before any
    // output was touched.
    EXPECT_EQ(core->ForTests().Outputs(), (std::array<bool, 8>{}));
    EXPECT_TRUE(messages().empty());
    // C1 and C8 come on; C3 stays off because timer B drives it.
    Http(url("/"), "POST", "C1=ON&C3=ON&C8=ON&T1=pw&B1=Submit");
    EXPECT_EQ(core->ForTests().Outputs(), (std::array<bool, 8>{true, false, false, false, false, false, false, true}));
    EXPECT_EQ(messages(), std::vector<std::string>{"Outputs switched from the web by 127.0.0.1."});
    // The first argument is a zero-based output index: 2 is C3, the output tied to timer B through
    // TimerInput[1] = 2, while 0 (C1) is tied to no timer.
    EXPECT_TRUE(IsTimerBoundOutput(2, core->ForTests().LiveDati()));
    EXPECT_FALSE(IsTimerBoundOutput(0, core->ForTests().LiveDati()));
}

// Five wrong passwords from one address shut its form posts out for a minute. Pages are still
// served during that time.
TEST_F(Dispatch, WrongPasswordsLockAnAddressOutForAMinute)
{
    setWebPassword("secret123");
    const std::string right = "C1TA=ON&TAON=07.00.00&TAOFF=19.00.00&T2=secret123&B1=Submit";
    // Each wrong guess still gets the page with 200, not an error status.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Http(url("/Timer"), "POST", "C1TA=ON&TAON=07.00.00&TAOFF=19.00.00&T2=guess" + std::to_string(i)).Status,
                  200);
    // The sixth post carries the right password but is refused with 403, because the address is
    // locked out.
    const auto refused = Http(url("/Timer"), "POST", right);
    EXPECT_EQ(refused.Status, 403);
    // The lockout covers the main page's form as well as the Timer form.
    EXPECT_EQ(Http(url("/"), "POST", "C1=ON&T1=secret123").Status, 403);
    EXPECT_EQ(Http(url("/Timer")).Status, 200); // the pages are still served
    // The refused Timer post did not enable timer A.
    EXPECT_FALSE(core->ForTests().LiveDati().TimerEnabled[0]);
    EXPECT_EQ(messages(),
              std::vector<std::string>{"Web forms from 127.0.0.1 are refused for a minute after 5 wrong passwords."});

    // 61 seconds is just past the minute, so the lockout has run out.
    clock.advance(std::chrono::seconds(61));
    EXPECT_EQ(Http(url("/Timer"), "POST", right).Status, 200);
    EXPECT_TRUE(core->ForTests().LiveDati().TimerEnabled[0]);
    EXPECT_EQ(messages().back(), "Timer set-up changed from the web by 127.0.0.1.");
}

TEST_F(Dispatch, FormPostsAreTakenOnlyUrlEncodedFromThisServersOwnPages)
{
    // With the default empty password every local client may switch the outputs, so a page
    // elsewhere must not be able to make a visitor's browser post the form.
    const std::string self = "127.0.0.1:" + std::to_string(core->ForTests().WebServer().Port());
    // Each case posts the same form with empty password. The status decides whether output 1
    // switched, whether a message was logged, and which refusal text is sent.
    const struct {
        const char* name;
        std::vector<std::string> headers; // beside, or instead of, curl's own: Host, and the URL-encoded type
        long status;
    } cases[] = {
        {"a script: no Origin, no Referer", {}, 200},
        {"this server's page", {"Origin: http://" + self}, 200},
        {"this server's page, by its Referer", {"Referer: http://" + self + "/Timer"}, 200},
        {"with a charset", {"Content-Type: application/x-www-form-urlencoded; charset=UTF-8", "Origin: http://" + self}, 200},
        {"upper-case type and host", {"Content-Type: Application/X-WWW-Form-Urlencoded", "Origin: HTTP://" + self}, 200},
        {"behind a proxy on the usual port", {"Host: quorvane.example", "Origin: https://quorvane.example"}, 200},
        {"text/plain", {"Content-Type: text/plain"}, 415},
        {"multipart", {"Content-Type: multipart/form-data; boundary=x"}, 415},
        {"no content type", {"Content-Type:"}, 415},
        {"text/plain from another site", {"Content-Type: text/plain", "Origin: http://evil.example"}, 415},
        {"another site", {"Origin: http://evil.example"}, 403},
        {"another site, by its Referer", {"Referer: http://192.168.1.66/attack.html"}, 403},
        {"another site with a Referer of ours", {"Origin: http://evil.example", "Referer: http://" + self + "/"}, 403},
        {"this host on another port", {"Origin: http://127.0.0.1:1"}, 403},
        {"this host without its port", {"Origin: http://127.0.0.1"}, 403},
        {"a sandboxed page", {"Origin: null"}, 403},
        {"a name that only starts like ours", {"Origin: http://" + self + ".evil.example"}, 403},
        {"behind a proxy, from another site", {"Host: quorvane.example", "Origin: https://evil.example"}, 403},
    };
    // The memo is cleared each time, so messages() shows only this case's line.
    for (const auto& c : cases) {
        core->ForTests().Memo().Clear();
        const auto reply = Http(url("/"), "POST", "C1=ON&T1=&B1=Submit", c.headers);
        EXPECT_EQ(reply.Status, c.status) << c.name;
        const bool switched = c.status == 200;
        EXPECT_EQ(core->ForTests().Outputs()[0], switched) << c.name;
        EXPECT_EQ(messages(), switched ? std::vector<std::string>{"Outputs switched from the web by 127.0.0.1."}
                                       : std::vector<std::string>{})
            << c.name;
        // A refused post is answered with a plain reason line, not the page. The reason depends on
        // whether the type or the origin was rejected.
        if (!switched) {
            EXPECT_EQ(reply.Body, c.status == 415 ? "Form posts are taken only as application/x-www-form-urlencoded.\n"
                                                  : "Form posts are taken only from this server's own pages.\n")
                << c.name;
        }
        // This reset post carries no extra headers, so it passes like the script case and leaves
        // every output off for the next case.
        Http(url("/"), "POST", "T1="); // every output off again
    }
}

// An oversized body and a request that is not HTTP each get an error status, and the server keeps
// serving afterwards.
TEST_F(Dispatch, BadInputGetsABoundedAnswer)
{
    // A 65 KiB body is over the server's limit and is refused with 413.
    const auto tooBig = Http(url("/"), "POST", std::string(65 * 1024, 'x'));
    EXPECT_EQ(tooBig.Status, 413);
    // A request that is no HTTP at all.
    auto malformed = std::async(std::launch::async, [port = core->ForTests().WebServer().Port()] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::string answer;
        // If the connection fails, the answer stays empty and the 400 check below fails.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            const std::string garbage = "HELLO THERE\r\n\r\n";
            (void)::write(fd, garbage.data(), garbage.size());
            char buffer[256];
            const ssize_t count = ::read(fd, buffer, sizeof buffer);
            // A read error or an immediate close gives a negative or zero count, which becomes an
            // empty answer.
            answer.assign(buffer, count > 0 ? static_cast<size_t>(count) : 0);
        }
        ::close(fd);
        return answer;
    });
    fakes::PumpUntil([&] { return malformed.wait_for(0s) == std::future_status::ready; });
    EXPECT_TRUE(malformed.get().starts_with("HTTP/1.1 400"));
    EXPECT_EQ(Http(url("/Timer")).Status, 200); // and the server goes on
}

namespace {

// Builds a Timer form body as a browser would send it, with every field present and C and D always
// empty. For example, timerBody("", "9.30.00", "19.00.00") gives
// "C1TA=ON&TAON=9.30.00&TAOFF=19.00.00&TBON=&TBOFF=&TCON=&TCOFF=&TDON=&TDOFF=&T2=&B1=Submit".
std::string timerBody(const std::string& password, const std::string& aOn, const std::string& aOff,
                      const std::string& bOn = "", const std::string& bOff = "", const std::string& boxes = "C1TA=ON&")
{
    return boxes + "TAON=" + aOn + "&TAOFF=" + aOff + "&TBON=" + bOn + "&TBOFF=" + bOff
           + "&TCON=&TCOFF=&TDON=&TDOFF=&T2=" + password + "&B1=Submit";
}

} // namespace

TEST_F(Dispatch, TimerFormPosts)
{
    const std::string message = "<p align=\"left\"> Time format error, or error in value. Use \"hh.mm.ss\". </p>";
    // A one-digit hour such as "9.30.00" is accepted, but "9.30" is not. An authorised post ticks
    // timer A even when its times fail, which is why authorised equals TimerEnabled[0] in every
    // case.
    const struct {
        const char* name;
        std::string password; // configured
        std::string body;
        bool authorised;
        bool saved;           // the settings file was written
        bool error;           // the message follows the page
        QTime aOn, bOn;       // expected afterwards (00:00 when unchanged)
    } cases[] = {
        // A browser posts every field; the empty ones of timers B to D fail and bring the message.
        {"default empty password", "", timerBody("", "9.30.00", "19.00.00"), true, true, true, {9, 30}, {}},
        {"only timer A's fields posted", "", "C1TA=ON&TAON=07.00.00&TAOFF=19.00.00&T2=", true, true, false, {7, 0}, {}},
        {"a wrong password changes nothing", "pw", timerBody("nope", "07.00.00", "19.00.00"), false, false, false, {}, {}},
        // The password is the whole decoded field, given once.
        {"the password with more after it", "secret123", timerBody("secret123XYZ", "07.00.00", "19.00.00"), false,
         false, false, {}, {}},
        {"the password inside another field", "secret123",
         "B1=zzT2=secret123&C1TA=ON&TAON=07.00.00&TAOFF=19.00.00&T2=x", false, false, false, {}, {}},
        {"several guesses in one body", "secret123",
         "C1TA=ON&TAON=07.00.00&TAOFF=19.00.00&T2=a&T2=b&T2=secret123&T2=c", false, false, false, {}, {}},
        {"a blank", "p w", timerBody("p+w", "07.00.00", "19.00.00"), true, true, true, {7, 0}, {}},
        {"an ampersand", "p&w", timerBody("p%26w", "07.00.00", "19.00.00"), true, true, true, {7, 0}, {}},
        {"an equals sign", "p=w", timerBody("p%3Dw", "07.00.00", "19.00.00"), true, true, true, {7, 0}, {}},
        {"a plus", "p+w", timerBody("p%2Bw", "07.00.00", "19.00.00"), true, true, true, {7, 0}, {}},
        {"a percent", "p%w", timerBody("p%25w", "07.00.00", "19.00.00"), true, true, true, {7, 0}, {}},
        {"9.30 is too short", "", timerBody("", "9.30", "19.00.00"), true, false, true, {}, {}},
        {"colons arrive encoded", "", timerBody("", "12%3A30%3A00", "19.00.00"), true, false, true, {}, {}},
        {"all fields empty", "", timerBody("", "", "", "", "", "C1TA=ON&C2TB=ON&"), true, false, true, {}, {}},
        {"B valid, A empty", "", timerBody("", "", "", "06.15.00", "22.00.00"), true, true, true, {}, {6, 15}},
    };
    // Each case starts from no settings file, an empty memo, and all four timers off at midnight,
    // so nothing carries over from the previous case.
    for (const auto& c : cases) {
        ::unlink(settingsPath.c_str());
        core->ForTests().Memo().Clear();
        // Two minutes is more than the one-minute lockout, so wrong guesses from earlier cases
        // never add up to five.
        clock.advance(std::chrono::minutes(2)); // no case's wrong password counts towards a lockout
        for (size_t timer = 0; timer < 4; ++timer) {
            core->ForTests().LiveDati().TimeOn[timer] = QDateTime(QDate(2026, 6, 1), QTime(0, 0));
            core->ForTests().LiveDati().TimerEnabled[timer] = false;
        }
        setWebPassword(c.password);
        const auto reply = Http(url("/Timer"), "POST", c.body);
        const std::string& page = *core->ForTests().Pages().TimerPageText();
        EXPECT_TRUE(reply.Body.starts_with(page)) << c.name;
        // The min keeps substr in range when a reply is shorter than the page; the starts_with
        // check above has then already failed.
        EXPECT_EQ(reply.Body.substr(std::min(page.size(), reply.Body.size())), c.error ? message : "") << c.name;
        EXPECT_EQ(QFileInfo::exists(QString::fromStdString(settingsPath)), c.saved) << c.name;
        // A time that fails to parse leaves TimeOn at midnight, the same as no change.
        EXPECT_EQ(core->ForTests().LiveDati().TimeOn[0].time(), c.aOn.isValid() ? c.aOn : QTime(0, 0)) << c.name;
        EXPECT_EQ(core->ForTests().LiveDati().TimeOn[1].time(), c.bOn.isValid() ? c.bOn : QTime(0, 0)) << c.name;
        EXPECT_EQ(core->ForTests().LiveDati().TimerEnabled[0], c.authorised) << c.name;
        EXPECT_EQ(messages(), c.authorised ? std::vector<std::string>{"Timer set-up changed from the web by 127.0.0.1."}
                                           : std::vector<std::string>{})
            << c.name;
    }
    // Only the last case's file is left, because each case deletes it first. It stores timer B's
    // time with colons, though the form posts it with dots.
    EXPECT_NE(settingsFile().find("Time B ON=06:15:00"), std::string::npos);
}

namespace {

// The dispatcher on its own, with a core that records what it is asked to do: requests from
// any client address, and the core thread (this one) held still while they pile up.
class FakeCommands final : public testsupport::NullCoreCommands {
public:
    // Adds each batch to the end, so tests can sum Count over every batch taken so far.
    void RecordPageRequests(std::vector<ClientPageRequests> requests) override
    {
        logged.insert(logged.end(), requests.begin(), requests.end());
    }
    void NoteEvent(const std::string& message) override { lines.push_back(message); }
    // Counts the form and records its client, then answers Applied later through the given context
    // instead of calling done straight away.
    void ApplyTimerForm(const TimerFormPost&, const std::string& client, QObject* context,
                        std::function<void(TimerFormOutcome)> done) override
    {
        ++timerForms;
        clients.push_back(client);
        answerLater(context, std::move(done), TimerFormOutcome::Applied);
    }
    void SwitchOutputs(const std::array<bool, 8>&, const std::string& client) override
    {
        ++outputCommands;
        clients.push_back(client);
    }
    void FetchMemoLines(QObject* context, std::function<void(const std::vector<std::string>&)> done) override
    {
        answerLater(context, std::move(done), std::vector<std::string>{"a memo line"});
    }

    // Every page-request entry handed over, in order, across all batches.
    std::vector<ClientPageRequests> logged;
    std::vector<std::string> lines;   // noted in the memo
    std::vector<std::string> clients; // whom the applied forms came from
    int timerForms = 0;
    int outputCommands = 0;
};

// The dispatcher with no server and no real core. Requests go straight to Handle, and every core
// call lands in FakeCommands.
class DispatcherAlone : public ::testing::Test {
protected:
    // Hands the request over as the server would; the reply, once there is one.
    std::shared_ptr<std::optional<HttpReply>> send(const std::string& method, const std::string& body,
                                                   const std::string& address)
    {
        // The reply is shared with the callback, so it can be filled in after send has returned,
        // whenever the answer comes.
        auto reply = std::make_shared<std::optional<HttpReply>>();
        HttpRequest request{method, "/", body, address};
        // Only POST gets the URL-encoded type, so form posts pass the dispatcher's type check.
        if (method == "POST")
            request.ContentType = "application/x-www-form-urlencoded";
        dispatcher.Handle(request, [reply](HttpReply r) { *reply = std::move(r); });
        return reply;
    }
    HttpReply answer(const std::string& method, const std::string& body, const std::string& address)
    {
        const auto reply = send(method, body, address);
        // An unanswered request fails here, and then gives a default reply instead of throwing.
        EXPECT_TRUE(fakes::PumpUntil([&] { return reply->has_value(); }));
        return reply->value_or(HttpReply{});
    }

    FakeCommands core;
    WebPages pages;
    ManualClock clock{QDateTime(QDate(2026, 6, 1), QTime(12, 0, 0))};
    LocaleFormats formats{"C"};
    QObject coreContext;
    // Declared after every object it refers to, so those objects are built before it and destroyed
    // after it.
    RequestDispatcher dispatcher{core, pages, clock, formats, &coreContext};
};

const std::string kTimerForm = "C1TA=ON&TAON=07.00.00&TAOFF=19.00.00&T2=";

} // namespace

// With no password set, only private addresses may use the forms: 192.168.x, 10.x and the IPv6
// fd00:: range. Public addresses get the page and a notice until a password is set.
TEST_F(DispatcherAlone, WithoutAPasswordOnlyTheLocalNetworkMayUseTheForms)
{
    const std::string& page = *pages.MainPageText();
    const std::string needsPassword =
        "<p align=\"left\"> The forms are open only to the local network until a password is set in the settings. </p>";
    const struct {
        const char* address;
        std::string password;
        std::string body;
        bool applied;
        std::string after; // what follows the page
    } cases[] = {
        {"192.168.1.20", "", kTimerForm, true, ""},
        {"fd00::7", "", kTimerForm, true, ""},
        {"203.0.113.7", "", kTimerForm, false, needsPassword},
        {"2001:db8::7", "", kTimerForm + "anything", false, needsPassword},
        {"203.0.113.7", "sun", kTimerForm + "sun", true, ""},
        {"203.0.113.7", "", "C1=ON&T1=", false, needsPassword},
        {"203.0.113.7", "sun", "C1=ON&T1=sun", true, ""},
        {"10.0.0.3", "", "C1=ON&T1=", true, ""},
    };
    for (const auto& c : cases) {
        // A fresh FakeCommands clears the counters and clients from the previous case.
        core = FakeCommands{};
        dispatcher.SetPassword(c.password);
        const HttpReply reply = answer("POST", c.body, c.address);
        // Timer form bodies start with the C1TA box; any other body is an output form.
        const bool timerForm = c.body.starts_with("C1TA");
        EXPECT_EQ(timerForm ? core.timerForms : core.outputCommands, c.applied ? 1 : 0) << c.address << " " << c.body;
        // The page and the text after it come back as two parts: Page and Body.
        EXPECT_EQ(*reply.Page, timerForm ? *pages.TimerPageText() : page) << c.address;
        EXPECT_EQ(reply.Body, c.after) << c.address << " " << c.body;
        EXPECT_EQ(core.clients, c.applied ? std::vector<std::string>{c.address} : std::vector<std::string>{})
            << c.address;
        // Forms turned away for a missing password add no event line.
        EXPECT_TRUE(core.lines.empty()) << c.address;
    }
}

// Local addresses get the memo lines. A public address gets the main page and a notice, even when
// the right password is posted.
TEST_F(DispatcherAlone, TheEventLogIsShownOnlyOnTheLocalNetwork)
{
    EXPECT_EQ(answer("POST", "T1=log", "127.0.0.1").Body, "<p align=\"left\">a memo line</p>");
    EXPECT_EQ(answer("POST", "T1=log", "192.168.0.4").Body, "<p align=\"left\">a memo line</p>");
    dispatcher.SetPassword("sun");
    for (const char* body : {"T1=log", "T1=log&T2=sun"}) {
        const HttpReply remote = answer("POST", body, "198.51.100.1");
        EXPECT_EQ(*remote.Page, *pages.MainPageText()) << body;
        EXPECT_EQ(remote.Body, "<p align=\"left\"> The event log is shown only on the local network. </p>") << body;
    }
    EXPECT_EQ(core.outputCommands, 0);
}

// The page request is stamped with the local time at which it arrived, not the time at which it is
// recorded.
TEST_F(DispatcherAlone, APageRequestIsStampedWithTheLocalTimeItArrivedAt)
{
    // Two hours east of the clock's zone, and recorded a minute after it came: the stamp is
    // the arrival's local time.
    const testsupport::ScopedTimeZone zone("XST-2");
    clock.advance(std::chrono::seconds(5));
    send("GET", "", "10.0.0.7");
    clock.advance(std::chrono::minutes(1));
    ASSERT_TRUE(fakes::PumpUntil([&] { return !core.logged.empty(); }));
    EXPECT_EQ(core.logged.back().Stamp, "06/01/26 14:00:05");
}

TEST_F(DispatcherAlone, PageRequestsReachTheCoreCoalescedAndBounded)
{
    // 10.0.0.1 is among the day's first addresses, so its requests keep a line of their own.
    send("GET", "", "10.0.0.1");
    ASSERT_TRUE(fakes::PumpUntil([&] { return !core.logged.empty(); }));
    core.logged.clear();
    // The core thread is busy: nothing is taken while the requests come.
    for (int i = 0; i < 10000; ++i)
        EXPECT_TRUE(send("GET", "", "10.0.0.1")->has_value());
    clock.advance(std::chrono::seconds(1));
    constexpr int kOthers = PendingPageRequests::kMaxAddresses + 500;
    for (int i = 0; i < kOthers; ++i)
        send("GET", "", "10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256));
    // A repeat from a pending address merges into its entry and moves that entry to the end.
    send("GET", "", "10.0.0.1");

    EXPECT_TRUE(fakes::PumpUntil([&] { return core.lines.size() == 2; })); // the last says what was not logged
    // One entry per address, in the order of each address's last request.
    ASSERT_EQ(core.logged.size(), PendingPageRequests::kMaxAddresses);
    EXPECT_EQ(core.logged.front().Address, "10.1.0.0");
    EXPECT_EQ(core.logged.back().Address, "10.0.0.1");
    // 10000 while the core was busy plus the final one, stamped with the final request's time.
    EXPECT_EQ(core.logged.back().Count, 10001);
    EXPECT_EQ(core.logged.back().Stamp, "06/01/26 12:00:01");
    EXPECT_EQ(core.lines, (std::vector<std::string>{
                              "More than 1000 client addresses requested the web page today: requests from further "
                              "addresses are counted, not listed.",
                              "501 web page requests were not logged: too many client addresses at once."}));
}

// Once kMaxFormsInFlight forms are waiting for the core, the next one gets 503 at once instead of
// waiting in a queue.
TEST_F(DispatcherAlone, AFloodOfFormsIsTurnedAwayInsteadOfQueued)
{
    std::vector<std::shared_ptr<std::optional<HttpReply>>> replies;
    for (int i = 0; i < RequestDispatcher::kMaxFormsInFlight; ++i)
        replies.push_back(send("POST", kTimerForm, "127.0.0.1"));
    const auto turnedAway = send("POST", kTimerForm, "127.0.0.1");
    ASSERT_TRUE(turnedAway->has_value()); // at once, without the core
    EXPECT_EQ((*turnedAway)->Status, 503);
    EXPECT_TRUE(fakes::PumpUntil([&] {
        return std::all_of(replies.begin(), replies.end(), [](const auto& reply) { return reply->has_value(); });
    }));
    EXPECT_EQ(core.timerForms, RequestDispatcher::kMaxFormsInFlight);
    // After the pending forms are answered, a new form is accepted again.
    EXPECT_EQ(answer("POST", kTimerForm, "127.0.0.1").Status, 200); // room again
}

TEST_F(DispatcherAlone, OnlyTheFirstThousandAddressesOfADayGetALineTheRestAreCounted)
{
    std::int64_t sent = 0;
    // The total of Count over all entries: every request the core has taken so far.
    const auto recorded = [&] {
        std::int64_t count = 0;
        for (const auto& request : core.logged)
            count += request.Count;
        return count;
    };
    // Requests from these addresses, each taken by the core before the next step.
    const auto requestFrom = [&](int first, int last) {
        // The address for i is "10.2.<i/256>.<i%256>", so each i is distinct. Waiting for the full
        // total ensures the core took every request before the step is checked.
        for (int i = first; i <= last; ++i, ++sent)
            send("GET", "", "10.2." + std::to_string(i / 256) + "." + std::to_string(i % 256));
        EXPECT_TRUE(fakes::PumpUntil([&] { return recorded() == sent; }));
    };
    // Distinct addresses ever given a line of their own, counted across days.
    const auto listed = [&] {
        std::set<std::string> addresses;
        for (const auto& request : core.logged)
            if (request.Listed)
                addresses.insert(request.Address);
        return addresses.size();
    };
    const std::string passed =
        "More than 1000 client addresses requested the web page today: requests from further addresses are counted, "
        "not listed.";
    const auto count = [](const char* day, int requests) {
        return std::string("Web page requests on ") + day + " from client addresses beyond the first 1000: "
               + std::to_string(requests) + ".";
    };
    // The clock starts at 12:00. The advances bring it to 12:59, 13:00, 15:00, 23:00 and 23:30,
    // and then to midnight, when the next day begins.
    const struct {
        const char* name;
        std::chrono::seconds advance; // before the step
        int first, last;              // the addresses that ask
        // Address 1001 is the first past the day's 1000, so it brings the "passed" line once. The
        // count line comes an hour after that.
        size_t listedAfter;           // distinct addresses with a line of their own, all days
        std::vector<std::string> lines;
    } steps[] = {
        {"below the limit", {}, 1, 999, 999, {}},
        {"at the limit", {}, 1000, 1000, 1000, {}},
        {"listed ones again", {}, 1, 1000, 1000, {}},
        {"above the limit", {}, 1001, 1002, 1000, {passed}},
        {"more within the hour: no line", std::chrono::minutes(59), 1003, 1100, 1000, {passed}},
        {"an hour on: the count", std::chrono::minutes(1), 1101, 1101, 1000, {passed, count("06/01/26", 101)}},
        {"the same count: no line", std::chrono::hours(2), 1, 1, 1000, {passed, count("06/01/26", 101)}},
        {"hours later: the count", std::chrono::hours(8), 1102, 1102, 1000,
         {passed, count("06/01/26", 101), count("06/01/26", 102)}},
        {"late that day", std::chrono::minutes(30), 1103, 1103, 1000,
         {passed, count("06/01/26", 101), count("06/01/26", 102)}},
        {"the next day: the day's last count, and new lines", std::chrono::minutes(30), 1104, 2103, 2000,
         {passed, count("06/01/26", 101), count("06/01/26", 102), count("06/01/26", 103)}},
        {"the next day's limit", {}, 1, 1, 2000,
         {passed, count("06/01/26", 101), count("06/01/26", 102), count("06/01/26", 103), passed}},
    };
    for (const auto& step : steps) {
        clock.advance(step.advance);
        requestFrom(step.first, step.last);
        EXPECT_EQ(listed(), step.listedAfter) << step.name;
        EXPECT_EQ(core.lines, step.lines) << step.name;
    }
    // Entries past the limit are counted without their address, so they carry an empty one.
    for (const auto& request : core.logged)
        EXPECT_TRUE(request.Listed || request.Address.empty()) << "an address past the limit is not kept";
}
