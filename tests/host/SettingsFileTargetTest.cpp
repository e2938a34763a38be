#include "host/SettingsFile.h"
#include "tests/host/SpecialFiles.h"
#include "tests/support/RealParts.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

// The settings file is saved as a state file is: only onto a regular file (a
// link to one is written through) or a new one. A FIFO or a device node put in
// its place after it was read stays as it is, and the save fails; it used to
// be replaced by a regular file.
namespace
{
struct Place
{
    const char* name;
    // Puts the place at `file`, whose folder exists; false when this user
    // cannot make it (a device node, for a user other than root).
    std::function<bool (const juce::File& file)> make;
};

void PrintTo (const Place& c, std::ostream* os)
{
    *os << c.name;
}

class SettingsFileTarget : public ::testing::TestWithParam<Place>
{
};

TEST_P (SettingsFileTarget, SaveLeavesAnythingButARegularFileAlone)
{
    vtest::TemporaryFolder folder ("settingstarget");
    const auto file = juce::File (folder.path()).getChildFile ("VirelomaCore.settings");

    // Read while nothing was there: a first start.
    SettingsFile settings (file, SettingsFile::Access::readWrite, -1);
    settings.setValue ("windowX", 5);

    if (! GetParam().make (file))
        GTEST_SKIP() << "this place cannot be made by this user";

    const auto kind = vtest::kindOf (file);
    const auto target = file.getLinkedTarget();
    const auto targetKind = vtest::kindOf (target);

    EXPECT_FALSE (settings.save());
    EXPECT_EQ (vtest::kindOf (file), kind);
    EXPECT_EQ (vtest::kindOf (target), targetKind);
}

INSTANTIATE_TEST_SUITE_P (
    Places, SettingsFileTarget,
    ::testing::Values (Place { "FIFO", [] (const juce::File& file) { return vtest::makeFifo (file); } },
                       Place { "LinkToAFIFO", [] (const juce::File& file) {
                                  const auto fifo = file.getSiblingFile ("fifo");
                                  return vtest::makeFifo (fifo) && vtest::makeLink (file, fifo);
                              } },
                       Place { "DeviceNode", [] (const juce::File& file) { return vtest::makeNullDevice (file); } }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });
} // namespace
