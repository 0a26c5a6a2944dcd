# Modules made in code, shared by the tests, the peer comparison and the fuzzer.
quor_library(quor_xm_modules ${CMAKE_CURRENT_LIST_DIR}/xm_modules.cpp)
target_link_libraries(quor_xm_modules PUBLIC quor_xm_write)
target_include_directories(quor_xm_modules PUBLIC ${CMAKE_CURRENT_LIST_DIR})

add_executable(quor-xm-modules ${CMAKE_CURRENT_LIST_DIR}/xm_modules_main.cpp)
target_link_libraries(quor-xm-modules PRIVATE quor_xm_modules)
quor_warnings(quor-xm-modules)
