#include "host/CustomStandaloneFilterApp.h"

// JUCE's own start-up: GUI support, the application object from the factory,
// the message loop, then shut-down; its result is the exit code.
int main (int argc, char* argv[])
{
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
