# Tests of the assistants, commands and web-mode sites pages, their editors and the symbol picker.
quorvelin_add_test(NAME tst_symbolpicker SOURCES tst_symbolpicker.cpp LIBS quorvelin_settings)
foreach(name assistants commands webmodesites)
  quorvelin_add_test(NAME tst_${name} SOURCES tst_${name}.cpp settingstestsupport.h
                     LIBS quorvelin_settings Qt6::Sql)
  target_include_directories(tst_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/store)
endforeach()
