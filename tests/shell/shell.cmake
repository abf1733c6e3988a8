# Tests of the shell's triggers, menus, panels and wiring.
set(shell_loopback_environment no_proxy=127.0.0.1,localhost NO_PROXY=127.0.0.1,localhost)
quorvelin_add_test(NAME tst_shelltriggers SOURCES tst_shelltriggers.cpp shelltestsupport.h shellfakes.h
                   LIBS quorvelin_shell TIMEOUT 120)
quorvelin_add_test(NAME tst_inlineinsertion SOURCES tst_inlineinsertion.cpp shelltestsupport.h shellfakes.h
                   LIBS quorvelin_shell quorvelin_loopbackserver TIMEOUT 180 ENVIRONMENT ${shell_loopback_environment})
quorvelin_add_test(NAME tst_shortcutregistry SOURCES tst_shortcutregistry.cpp shellfakes.h LIBS quorvelin_shell)
quorvelin_add_test(NAME tst_shellwindows SOURCES tst_shellwindows.cpp shelltestsupport.h shellfakes.h
                   LIBS quorvelin_shell)
