# The settings window: its general, advanced and providers tabs, the shortcut rows, the appearance
# picker and the provider editors.
target_sources(quorvelin_settings PRIVATE
  advancedtab.cpp advancedtab.h
  appearancepicker.cpp appearancepicker.h
  builtinprovidereditors.cpp builtinprovidereditors.h
  edgefade.cpp edgefade.h
  generaltab.cpp generaltab.h
  providereditor.cpp providereditor.h
  providerlookup.cpp providerlookup.h
  providerstab.cpp providerstab.h
  settingsform.cpp settingsform.h
  settingsview.cpp settingsview.h
  shortcutrecorder.cpp shortcutrecorder.h
  shortcutrow.cpp shortcutrow.h)
