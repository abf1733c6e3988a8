# The list pages for assistants, commands and web-mode sites, their editors, and the symbol picker.
target_sources(quorvelin_settings PRIVATE
  assistanteditor.cpp assistanteditor.h
  assistantstab.cpp assistantstab.h
  commandeditor.cpp commandeditor.h
  commandstab.cpp commandstab.h
  editorsupport.cpp editorsupport.h
  listtab.cpp listtab.h
  prompteditor.cpp prompteditor.h
  symbolpicker.cpp symbolpicker.h
  webmodesiteeditor.cpp webmodesiteeditor.h
  webmodesitestab.cpp webmodesitestab.h)
