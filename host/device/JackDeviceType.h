#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

// The JACK device type of this program: JUCE's own, except that the monitor
// of an output is never the default input.
//
// JUCE lists as input devices the JACK clients that have output ports, in the
// order of the graph, and takes the first as the default. Under PipeWire's
// JACK layer a sink's `monitor_*` ports come before any source, so a fresh
// start (or a switch to JACK in the settings dialog) would feed the program
// its own output, which runs away as feedback. Here the input list is ordered
// by what a client can give:
//   1. a capture source: it has physical audio output ports that are not
//      monitors (jackd's "system", a sound card under PipeWire);
//   2. any other source with non-monitor audio outputs (a virtual source, a
//      player), unless it is the default output's own client;
//   3. the rest: monitors, MIDI-only clients, the default output's client.
// The first of the list is the default. When no client is a source the
// list is empty, so no input opens by default rather than a monitor. Within
// one device the non-monitor channels come first, so a client that carries
// both (PipeWire gives a card's sink and source one client name) opens its
// capture ports by default. While there is a source every client stays
// selectable, and a saved setup that names a monitor opens it as stored.
//
// Threads: the type runs on the message thread, as the device manager calls
// it. The devices it makes are described in the .cpp file.
class JackDeviceType : public juce::AudioIODeviceType,
                       private juce::AudioIODeviceType::Listener
{
public:
    // Wraps the JACK type JUCE makes; `juceJackType` must not be null.
    explicit JackDeviceType (std::unique_ptr<juce::AudioIODeviceType> juceJackType);
    ~JackDeviceType() override;

    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName,
                                       const juce::String& inputDeviceName) override;

    // A port that carries what an output plays (PipeWire names a sink's
    // monitor ports "monitor_FL", "monitor_FR", ...).
    static bool isMonitorPort (const juce::String& portName);

private:
    void audioDeviceListChanged() override;

    std::unique_ptr<juce::AudioIODeviceType> juceType;
    juce::StringArray inputNames, outputNames;
    // Set when one of JUCE's devices is kept for the rest of the run because
    // its JACK client still calls it (see the .cpp file); JUCE's type is then
    // kept as well, since such a device calls its type.
    bool juceTypeStillCalled = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JackDeviceType)
};
