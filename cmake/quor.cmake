function(quor_warnings target)
  target_compile_options(${target} PRIVATE ${QUOR_WARNINGS})
endfunction()

# quor_library(name SOURCES...): a static library of the core, warnings on, repository root on the
# include path so headers are named as "core/intro.h".
function(quor_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  quor_warnings(${name})
endfunction()

# quor_backend(name SOURCES...): one backend of a seam, linked as objects so that the seam's
# callers and the backend resolve each other whatever the link order.
function(quor_backend name)
  add_library(${name} OBJECT ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  quor_warnings(${name})
endfunction()
