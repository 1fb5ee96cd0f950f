#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// The framework needs its message manager for timers, even in tests without a
// window; this main sets it up around the whole run.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
