#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

// The program's JACK device type. It lists the JACK clients as the
// framework's type does (as output devices those with input ports, as input
// devices those with output ports, in the order of the graph, this program's
// own client left out) and makes JackDevice objects, except that the monitor
// of an output is never the default input.
//
// The framework takes the first input device as the default. Under
// PipeWire's JACK layer a sink's `monitor_*` ports come before any source,
// so a fresh start (or a switch to JACK in the settings dialog) would feed
// the program its own output, which runs away as feedback. Here the input
// list is ordered by what a client can give:
//   1. a capture source: it has physical audio output ports that are not
//      monitors (jackd's "system", a sound card under PipeWire);
//   2. any other source with non-monitor audio outputs (a virtual source, a
//      player), unless it is the default output's own client;
//   3. the rest: monitors, MIDI-only clients, the default output's client.
// The first of the list is the default. When no client is a source the
// list is empty, so no input opens by default rather than a monitor. Within
// one device the non-monitor channels come first (see JackDevice), so a
// client that carries both (PipeWire gives a card's sink and source one
// client name) opens its capture ports by default. While there is a source
// every client stays selectable, and a saved setup that names a monitor
// opens it as stored.
//
// Threads: the type runs on the message thread, as the device manager calls
// it. Its devices tell it of their connection changes there too, which it
// passes on to its listeners (the device manager).
class JackDeviceType : public juce::AudioIODeviceType
{
public:
    JackDeviceType();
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
    // The input devices as offered (ranked), every client with output ports
    // (a saved setup may name any of them), and the output devices.
    juce::StringArray inputNames, sources, outputNames;

    JUCE_DECLARE_WEAK_REFERENCEABLE (JackDeviceType)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JackDeviceType)
};
