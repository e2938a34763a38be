#include "host/CustomStandaloneFilterApp.h"

#include <csignal>

// JUCE's own start-up: GUI support, the application object from the factory,
// the message loop, then shut-down; its result is the exit code.
int main (int argc, char* argv[])
{
    // A write to a pipe whose reader has gone (standard output piped into a
    // command that has ended, say) is an error to ignore, not a reason to end
    // a desktop program: the console line at start-up killed it.
    std::signal (SIGPIPE, SIG_IGN);

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
