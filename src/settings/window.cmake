# The settings window: its general, advanced and providers tabs, the shortcut rows, the appearance
# picker and the provider editors.
target_sources(quorvelin_settings PRIVATE
  shortcutrecorder.cpp shortcutrecorder.h
  shortcutrow.cpp shortcutrow.h)
