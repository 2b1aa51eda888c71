// The whole core connecting to an inverter on its USB-HID port: [Ports] maps COM1 to a hidraw
// device (and the inverter is found again when it comes back under another number), the
// program's own opener drives that name as HID, and the simulator answers over a
// SOCK_SEQPACKET socket pair handed out for it (report boundaries kept, as hidraw keeps them;
// a real hidraw node cannot be made here). The test's thread is the core thread and steps the
// acquisition cycle itself; the simulator's thread answers at full speed.
#include "SimulatedHidDevice.h"
#include "monitor/CoreRig.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>

using namespace quorvane;
using ::testing::Contains;

namespace {

const std::string& kDevice = testsupport::SimulatedHidDevice::kPath;

class HidLink : public testsupport::CoreRig {
protected:
    std::string inverterDevice() const override { return kDevice; }
    SerialOpener& portOpener() override { return hid.opener; }

    testsupport::SimulatedHidDevice hid{model};
};

} // namespace

TEST_F(HidLink, TheProgramConnectsOverHidAndShowsTheMainValues)
{
    core->ForTests().Connection().Connect1Click();
    ASSERT_TRUE(core->ForTests().Link().LinkConnected) << ::testing::PrintToString(messages());
    EXPECT_THAT(messages(), Contains("Connected to " + kDevice + " port and Inverter."));

    cycle();
    core->RefreshDisplay();
    EXPECT_EQ(core->ForTests().Display().Basic[0], "230.0"); // AC voltage
    EXPECT_EQ(core->ForTests().Display().Basic[1], "50.0");  // AC frequency
    EXPECT_GE(core->ForTests().Record().ValidReadings, 1);
    EXPECT_GE(model.ReceivedCommands().size(), 3u);

    // Unplugged, the port is lost and the next tick says so.
    hid.inverter.Unplug();
    cycle();
    core->ForTests().Tick().TimerTimer();
    EXPECT_THAT(messages(), Contains("Connection to " + kDevice + " lost: the device hung up or went away."));
}

namespace {

// USB-HID inverters that come and go: each plugged in under a hidraw number, shown in a fake
// sysfs tree with its USB id and serial number, and opened through the program's own opener
// by that number only.
class HidComingBack : public testsupport::CoreRig {
protected:
    std::string settings() const override { return "AutoReConnect=1\r\n"; }
    std::string inverterDevice() const override { return "/dev/hidraw0"; }
    SerialOpener& portOpener() override { return opener; }

    void plugIn(const std::string& name, const std::string& serial, sim::InverterModel& unit)
    {
        const std::filesystem::path entry = folder.path().toStdString() + "/class/hidraw/" + name + "/device";
        std::filesystem::create_directories(entry);
        std::ofstream(entry / "uevent") << "HID_ID=0003:00000665:00005161\nHID_NAME=Inverter\nHID_UNIQ=" << serial << "\n";
        unit.PlugIn(); // the unit itself answers again, wherever it shows
        devices["/dev/" + name] = std::make_unique<sim::HidInverter>(unit);
    }
    void unplug(const std::string& name)
    {
        devices.at("/dev/" + name)->Unplug();
        std::filesystem::remove_all(folder.path().toStdString() + "/class/hidraw/" + name);
    }

    // Another unit of the same kind; before the devices, which answer for it until they end.
    sim::InverterModel another;
    std::map<std::string, std::unique_ptr<sim::HidInverter>> devices;
    DeviceOpener opener{[this](const std::string& device) {
        const auto found = devices.find(device);
        return found == devices.end() ? -1 : found->second->OpenFileAs(device)(device);
    }};
};

} // namespace

// A USB device that resets or is plugged in again gets the next free number: the program finds
// its inverter again by the USB id and serial number, never a unit of the same kind that took
// the old number.
TEST_F(HidComingBack, TheInverterIsFoundAgainUnderItsNewNumberByItsSerial)
{
    another.SetSerialNumber("96342108100099");
    const struct {
        const char* name;
        const char* newNumber;
        bool oldNumberTaken; // by another unit of the same kind
    } comebacks[] = {{"another number", "hidraw1", false}, {"its old number taken", "hidraw2", true}};
    for (const auto& comeback : comebacks) {
        SCOPED_TRACE(comeback.name);
        devices.clear();
        std::filesystem::remove_all(folder.path().toStdString() + "/class");
        plugIn("hidraw0", "0012345", model);
        core->ForTests().Connection().Connect1Click(); // a fresh start on the mapped number
        ASSERT_TRUE(core->ForTests().Link().LinkConnected) << ::testing::PrintToString(messages());
        second();

        unplug("hidraw0");
        if (comeback.oldNumberTaken)
            plugIn("hidraw0", "0099999", another);
        plugIn(comeback.newNumber, "0012345", model);
        const std::string now = std::string("/dev/") + comeback.newNumber;
        ASSERT_TRUE(secondsUntil([&] { return memoHas("Connected to " + now + " port and Inverter."); }, 120))
            << ::testing::PrintToString(messages());
        EXPECT_TRUE(memoHas("USB-HID inverter 0665:5161 (serial 0012345) found again as " + now + " (it was /dev/hidraw0)."))
            << ::testing::PrintToString(messages());
        EXPECT_EQ(core->ForTests().Record().Unit.SerialNumber, model.SerialNumber());
        core->ForTests().Connection().Connect1Click(); // disconnect before the next case
        ASSERT_FALSE(core->ForTests().Link().LinkConnected);
        core->ForTests().Memo().Clear();
    }
}
