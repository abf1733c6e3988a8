# Tesseract and the libraries it pulls in are loaded by quorvelin-ocr alone, a short-lived helper
# that reads one picture and answers its text: the tray process never maps them, and nothing of
# the engine stays once a recognition is over.
pkg_check_modules(QUORVELIN_TESSERACT REQUIRED IMPORTED_TARGET tesseract lept)

add_executable(quorvelin-ocr textrecognitionmain.cpp)
target_link_libraries(quorvelin-ocr PRIVATE PkgConfig::QUORVELIN_TESSERACT Qt6::Core quorvelin_warnings)
target_link_options(quorvelin-ocr PRIVATE -Wl,--as-needed)
# Beside the tray's executable in the build tree, in libexec once installed.
set_target_properties(quorvelin-ocr PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/src/shell)
install(TARGETS quorvelin-ocr RUNTIME DESTINATION libexec/quorvelin)
add_dependencies(quorvelin_platform quorvelin-ocr)
# Programs run from the build tree (the tests among them) find it there when it is not beside them.
target_compile_definitions(quorvelin_platform PRIVATE QUORVELIN_OCR_BUILD_PATH="$<TARGET_FILE:quorvelin-ocr>"
                                                      QUORVELIN_BUILD_TREE="${CMAKE_BINARY_DIR}")
