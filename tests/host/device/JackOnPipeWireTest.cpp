#include "host/device/JackDeviceType.h"
#include "host/device/JackLibrary.h"

#include "tests/host/device/BlockCounter.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/RealParts.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <chrono>
#include <climits>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

// The program's JACK devices on PipeWire's JACK layer. That layer aborts the
// program when it closes a client while the server sends the client a new
// driver, which the server does whenever any client of the graph comes or
// goes; so while the server runs, the program closes none of its clients: a
// device that goes leaves its client to the next device, which plays under
// the same client; a second device beside the first leaves no second client.
// A client kept while the server restarts is replaced.
//
// The layer's libjack has to be the one the process loads, so the cases run
// in a child process started through `pw-jack`.
namespace
{
using namespace std::chrono_literals;

constexpr const char* childVariable = "VIRELOMA_JACK_ON_PIPEWIRE_CHILD";

// A sanitized build on a machine busy with other suites can take seconds to
// open a device.
constexpr auto kSettleTime = 30s;

// The ids of the graph's nodes named `name`, as `pw-cli ls Node` lists them:
// "id 34, type PipeWire:Interface:Node/3" and then the node's properties.
std::vector<int> nodesNamed (const vtest::PrivatePipeWire& pipewire, const std::string& name)
{
    const std::regex idLine (R"(^\s*id (\d+), type)");
    const auto nameLine = "node.name = \"" + name + "\"";
    std::vector<int> ids;
    int current = -1;
    std::istringstream listed (vtest::run ({ "pw-cli", "ls", "Node" }, pipewire.env(), 10s).output);
    for (std::string line; std::getline (listed, line);)
    {
        std::smatch match;
        if (std::regex_search (line, match, idLine))
            current = std::stoi (match[1]);
        else if (line.find (nameLine) != std::string::npos && line.substr (line.find (nameLine) + nameLine.size()).empty())
            ids.push_back (current);
    }
    return ids;
}

// Picks the sink and the source as the dialog does, opens both channels of
// each and starts; the device, once it calls back.
std::unique_ptr<juce::AudioIODevice> openAndRun (JackDeviceType& type, vtest::BlockCounter& counter)
{
    type.scanForDevices();
    std::unique_ptr<juce::AudioIODevice> device (
        type.createDevice (vtest::PrivatePipeWire::sinkName, vtest::PrivatePipeWire::sourceName));
    if (device == nullptr)
    {
        ADD_FAILURE() << "the sink and the source are not listed";
        return device;
    }

    EXPECT_EQ (device->open (0b11, 0b11, 48000.0, 512), juce::String());
    device->start (&counter);
    EXPECT_TRUE (vtest::pumpUntil ([&] { return counter.blocks() > 10; }, kSettleTime)) << "the device did not run";
    return device;
}
} // namespace

TEST (JackOnPipeWire, ADeviceLeavesItsClientToTheNextAndAServerRestartReplacesIt)
{
    if (! vtest::PrivatePipeWire::available())
        GTEST_SKIP() << "PipeWire is not installed (cmake/install-deps.sh installs it)";

    std::array<char, PATH_MAX> self {};
    ASSERT_GT (readlink ("/proc/self/exe", self.data(), self.size() - 1), 0);
    const auto result = vtest::run ({ "pw-jack", self.data(), "--gtest_filter=JackOnPipeWireInChild.*" },
                                    { { childVariable, "1" } }, 300s);
    EXPECT_EQ (result.exitCode, 0) << result.output;
    EXPECT_NE (result.output.find ("[  PASSED  ] 1 test"), std::string::npos) << result.output;
}

TEST (JackOnPipeWireInChild, Cases)
{
    if (std::getenv (childVariable) == nullptr)
        GTEST_SKIP() << "run through pw-jack by JackOnPipeWire.ADeviceLeavesItsClientToTheNextAndAServerRestartReplacesIt";

    vtest::PrivatePipeWire pipewire;
    vtest::ScopedEnvironment environment (pipewire.env());
    ASSERT_NE (JackLibrary::get(), nullptr);

    JackDeviceType type;
    vtest::BlockCounter counter;
    const std::string clientName = JUCE_JACK_CLIENT_NAME;

    auto device = openAndRun (type, counter);
    ASSERT_NE (device, nullptr);
    const auto first = nodesNamed (pipewire, clientName);
    ASSERT_EQ (first.size(), 1u);
    device.reset();

    for (int round = 1; round <= 3; ++round)
    {
        SCOPED_TRACE ("device " + std::to_string (round + 1));
        EXPECT_EQ (nodesNamed (pipewire, clientName), first) << "the client went with its device";
        EXPECT_TRUE (pipewire.ports (clientName + ":").empty()) << "the device's ports stayed";

        device = openAndRun (type, counter);
        EXPECT_EQ (nodesNamed (pipewire, clientName), first) << "the next device did not take the client back";
        EXPECT_EQ (pipewire.ports (clientName + ":out_1").size(), 1u);
        device.reset();
    }

    // The device manager may open a device beside the running one to learn
    // its rates, on a client of its own. Once both have gone, one client
    // stays, and the next device plays on it.
    device = openAndRun (type, counter);
    {
        std::unique_ptr<juce::AudioIODevice> beside (
            type.createDevice (vtest::PrivatePipeWire::sinkName, vtest::PrivatePipeWire::sourceName));
        ASSERT_NE (beside, nullptr);
        EXPECT_FALSE (beside->getAvailableSampleRates().isEmpty());
    }
    device.reset();
    EXPECT_EQ (nodesNamed (pipewire, clientName).size(), 1u) << "clients pile up";
    device = openAndRun (type, counter);
    EXPECT_EQ (nodesNamed (pipewire, clientName).size(), 1u);
    EXPECT_EQ (pipewire.ports (clientName + ":out_1").size(), 1u);
    device.reset();

    // The kept client lost its server without being told; the next device
    // plays all the same, under the same name.
    pipewire.restart();
    device = openAndRun (type, counter);
    EXPECT_EQ (nodesNamed (pipewire, clientName).size(), 1u);
    EXPECT_EQ (pipewire.ports (clientName + ":out_1").size(), 1u);
}
