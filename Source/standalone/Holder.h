#pragma once

// The framework's standalone host object (StandalonePluginHolder): its header
// is not part of the wrapper when the application is our own, so the
// application's files include it here.

#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>
