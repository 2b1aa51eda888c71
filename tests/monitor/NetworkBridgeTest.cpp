// The inverter across the network: a real ser2net in front of the simulator's pseudo-terminal,
// the whole core reaching it by the bridge's address in the port's mapping. Readings flow as
// on a serial line; the bridge going away is the line's loss, healed by the reconnect rules
// once the bridge is back; a bridge that takes the connection and then closes it, or keeps it
// and never answers, is a port without an inverter.
#include "CoreRig.h"

#include "PtyInverter.h"
#include "Ser2netBridge.h"
#include "inverter/DeviceOpener.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

using namespace quorvane;
using quorvane::fakes::Ser2netBridge;

namespace {

const std::string kNotFound = "Communication port COM1 exists, but Inverter NOT found. Try another port.";

class NetworkBridge : public testsupport::CoreRig {
protected:
    std::string settings() const override { return "MeasTime=0\r\nUpdateLog=0\r\nAutoReConnect=1\r\n"; }
    std::string inverterDevice() const override { return bridgeAddress(); }
    SerialOpener& portOpener() override { return files; }
    // The address COM1 is mapped to.
    virtual std::string bridgeAddress() const { return bridge.Address(); }

    void SetUp() override
    {
        ASSERT_TRUE(Ser2netBridge::Installed()) << Ser2netBridge::kProgram << " is missing: scripts/setup installs it";
        ASSERT_TRUE(bridge.Start());
        CoreRig::SetUp();
    }

    [[nodiscard]] long count(const std::string& prefix) const
    {
        const auto all = messages();
        return std::count_if(all.begin(), all.end(), [&](const std::string& m) { return m.starts_with(prefix); });
    }

    sim::PtyInverter pty{model};
    Ser2netBridge bridge{pty.DevicePath()};
    DeviceOpener files;
};

} // namespace

TEST_F(NetworkBridge, ReadingsFlowAndTheLinkHealsWhenTheBridgeComesBack)
{
    connect();
    second();
    const std::string address = bridge.Address();
    EXPECT_TRUE(memoHas("Connected to " + address + " port and Inverter.")) << ::testing::PrintToString(messages());
    CoreState state = core->State();
    EXPECT_TRUE(state.ValuesValid);
    EXPECT_EQ(state.AcVoltageV, 230.0);
    EXPECT_EQ(state.BatteryVoltageV, 57.5);

    // The bridge's service stops: the connection ends, which is the line's loss.
    bridge.Stop();
    ASSERT_TRUE(secondsUntil([&] { return memoHas("Connection to " + address + " lost"); }, 30))
        << ::testing::PrintToString(messages());
    EXPECT_FALSE(core->State().ValuesValid) << "values shown as fresh while the bridge is away";
    // Attempts while it is away fail as for a port that is not there.
    ASSERT_TRUE(secondsUntil([&] { return count("Port COM1 NOT found") >= 2; }, 60)) << ::testing::PrintToString(messages());

    // Back on the same port: the program finds it by itself.
    ASSERT_TRUE(bridge.Start());
    const int before = core->State().ValidReadings;
    ASSERT_TRUE(secondsUntil([&] { return core->State().ValidReadings > before && core->State().ValuesValid; }, 60))
        << ::testing::PrintToString(messages());
    EXPECT_EQ(count("Connected to " + address + " port and Inverter."), 2);
    EXPECT_EQ(count("Connection to " + address + " lost"), 1);
}

// A bridge that hangs with the connection open (nothing answers, no end of the connection
// comes) is an inverter that stops answering: said once, values not fresh, reconnects by the
// rules; once the bridge runs again the program heals by itself.
TEST_F(NetworkBridge, ABridgeThatHangsIsASilenceHealedWhenItRunsAgain)
{
    connect();
    second();
    ASSERT_TRUE(core->State().ValuesValid);

    bridge.Pause();
    ASSERT_TRUE(secondsUntil([&] { return memoHas("Inverter stopped answering"); }, 60))
        << ::testing::PrintToString(messages());
    EXPECT_FALSE(core->State().ValuesValid) << "values shown as fresh while the bridge hangs";

    bridge.Resume();
    const int before = core->State().ValidReadings;
    ASSERT_TRUE(secondsUntil([&] { return core->State().ValidReadings > before && core->State().ValuesValid; }, 120))
        << ::testing::PrintToString(messages());
    EXPECT_EQ(count("Inverter stopped answering"), 1);
    EXPECT_EQ(count("Connection to " + bridge.Address() + " lost"), 0); // no end came
}

namespace {

// A bridge of the test's own on a port the system hands out: each connection it takes is
// closed at once, or held open and never answered.
class MisbehavingBridge {
public:
    enum class Habit { Closes, StaysSilent };

    explicit MisbehavingBridge(Habit habit) : m_habit(habit)
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_socket, 8);
        socklen_t size = sizeof address;
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~MisbehavingBridge()
    {
        m_stopping = true;
        ::shutdown(m_socket, SHUT_RDWR); // ends the accept under way
        m_thread.join();
        ::close(m_socket);
        for (const int held : m_held)
            ::close(held);
    }
    [[nodiscard]] std::string Address() const { return "tcp://127.0.0.1:" + std::to_string(m_port); }
    [[nodiscard]] int Connections() const { return m_connections.load(); }

private:
    // Thread ownership: runs on m_thread, which alone touches m_held until it is joined.
    void serve()
    {
        while (!m_stopping) {
            const int connection = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            ++m_connections;
            if (m_habit == Habit::Closes)
                ::close(connection);
            else
                m_held.push_back(connection); // taken and never read or answered
        }
    }

    Habit m_habit;
    int m_socket = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_connections{0};
    std::vector<int> m_held;
    std::thread m_thread;
};

class BridgeWithoutInverter : public testsupport::CoreRig,
                              public ::testing::WithParamInterface<MisbehavingBridge::Habit> {
protected:
    std::string inverterDevice() const override { return misbehaving.Address(); }
    SerialOpener& portOpener() override { return files; }

    MisbehavingBridge misbehaving{GetParam()};
    DeviceOpener files;
};

} // namespace

TEST_P(BridgeWithoutInverter, IsAPortWithoutAnInverter)
{
    core->ForTests().Connection().Connect1Click();
    EXPECT_FALSE(core->ForTests().Link().LinkConnected);
    EXPECT_GE(misbehaving.Connections(), 1);
    EXPECT_TRUE(memoHas(kNotFound)) << ::testing::PrintToString(messages());
    EXPECT_FALSE(memoHas("Inverter connected.")) << ::testing::PrintToString(messages());
    EXPECT_NE(core->State().Phase, LinkPhase::Connected);
}

INSTANTIATE_TEST_SUITE_P(Habits, BridgeWithoutInverter,
                         ::testing::Values(MisbehavingBridge::Habit::Closes, MisbehavingBridge::Habit::StaysSilent),
                         [](const auto& info) {
                             return info.param == MisbehavingBridge::Habit::Closes ? "ClosesEachConnection"
                                                                                   : "StaysSilent";
                         });

namespace {

class MalformedBridgeAddress : public testsupport::CoreRig {
protected:
    std::string inverterDevice() const override { return "tcp://127.0.0.1"; }
    SerialOpener& portOpener() override { return files; }

    DeviceOpener files;
};

} // namespace

// A bridge's address in the settings file without its port: said as such, and the port is not
// found, as a device file that is not there.
TEST_F(MalformedBridgeAddress, IsSaidWithWhatIsWrongAndTheConnectFails)
{
    core->ForTests().Connection().Connect1Click();
    EXPECT_FALSE(core->ForTests().Link().LinkConnected);
    EXPECT_TRUE(memoHas("Port COM1: \"tcp://127.0.0.1\" is no network bridge address (no port); write tcp://HOST:PORT."))
        << ::testing::PrintToString(messages());
    EXPECT_TRUE(memoHas("Port COM1 NOT found")) << ::testing::PrintToString(messages());
}

namespace {

// The search with COM1 mapped to a bridge that closes every connection: every device the
// program opens is noted.
class SearchWithABridge : public testsupport::CoreRig {
protected:
    std::string inverterDevice() const override { return bridge.Address(); }
    SerialOpener& portOpener() override { return noting; }

    struct NotingOpener final : SerialOpener {
        OpenedPort open(const std::string& device) override
        {
            opened.push_back(device);
            return files.open(device);
        }
        DeviceOpener files;
        std::vector<std::string> opened;
    };

    MisbehavingBridge bridge{MisbehavingBridge::Habit::Closes};
    NotingOpener noting;
};

} // namespace

// The search tries device files and USB-HID devices; the network only where a COM name is
// mapped to a bridge, never an address of its own making.
TEST_F(SearchWithABridge, ReachesTheNetworkOnlyWhereAPortIsMappedToABridge)
{
    std::string text;
    {
        std::ifstream file(settingsPath, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(file), {});
    }
    const auto at = text.find("AutoSearch=0");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 12, "AutoSearch=1");
    std::ofstream(settingsPath, std::ios::binary) << text;
    core->ReloadSettings();

    core->ForTests().Connection().Connect1Click();
    EXPECT_FALSE(core->ForTests().Link().LinkConnected);
    EXPECT_TRUE(memoHas("Trying port COM29...")) << ::testing::PrintToString(messages()); // the whole search ran
    EXPECT_GE(bridge.Connections(), 1);
    for (const std::string& device : noting.opened) {
        if (device.find("://") != std::string::npos) {
            EXPECT_EQ(device, bridge.Address());
        }
    }
}
