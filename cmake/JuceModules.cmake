# The JUCE modules are INTERFACE libraries whose sources compile into every
# target that links them. They compile exactly once here, into one static
# library that links them PRIVATE and re-exports their include directories and
# compile definitions, so nothing downstream recompiles JUCE.
set(VIRELOMA_JUCE_MODULES
  juce::juce_core
  juce::juce_events
  juce::juce_data_structures
  juce::juce_graphics
  juce::juce_gui_basics
  juce::juce_gui_extra
  juce::juce_audio_basics
  juce::juce_audio_devices
  juce::juce_audio_formats
  juce::juce_audio_processors
  juce::juce_audio_utils)

add_library(VirelomaJuce STATIC)
target_link_libraries(VirelomaJuce
  PRIVATE ${VIRELOMA_JUCE_MODULES}
  PUBLIC PkgConfig::VIRELOMA_CODECS)
target_compile_definitions(VirelomaJuce PUBLIC
  JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
  JUCE_WEB_BROWSER=0
  JUCE_USE_CURL=0
  JUCE_ALSA=1
  JUCE_JACK=1
  JUCE_JACK_CLIENT_NAME="VirelomaCore"
  JUCE_MODAL_LOOPS_PERMITTED=1
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_REPORT_APP_USAGE=0
  JUCE_STANDALONE_APPLICATION=1)
target_include_directories(VirelomaJuce INTERFACE
  $<TARGET_PROPERTY:VirelomaJuce,INCLUDE_DIRECTORIES>)
target_compile_definitions(VirelomaJuce INTERFACE
  $<TARGET_PROPERTY:VirelomaJuce,COMPILE_DEFINITIONS>)
set_target_properties(VirelomaJuce PROPERTIES POSITION_INDEPENDENT_CODE ON)
