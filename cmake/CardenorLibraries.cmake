# The libraries of the workstation, bottom up. Each may use only the ones
# listed before it; sources are found by folder so that a new file needs no
# edit here.

set(CARDENOR_SRC ${PROJECT_SOURCE_DIR}/src)

function(cardenor_glob out)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${ARGN})
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Re-runs the target's moc scan when its list of sources changes (a header
# added by a merge is otherwise missed by an existing build folder).
function(cardenor_automoc target)
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
  get_target_property(sources ${target} SOURCES)
  string(JOIN "\n" listing ${sources})
  set(record ${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt)
  set(previous "")
  if(EXISTS ${record})
    file(READ ${record} previous)
  endif()
  if(NOT previous STREQUAL listing)
    # Ninja reruns the moc scan only when its output is missing.
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
    file(WRITE ${record} "${listing}")
  endif()
endfunction()

# A library whose folder holds no source yet is an interface library, so
# that the layers stay declared before their first file lands.
function(cardenor_library name)
  set(sources ${ARGN})
  list(FILTER sources INCLUDE REGEX "\\.(c|cpp)$")
  if(sources)
    add_library(${name} STATIC ${ARGN})
    set(${name}_KIND PUBLIC PARENT_SCOPE)
  else()
    add_library(${name} INTERFACE)
    set(${name}_KIND INTERFACE PARENT_SCOPE)
  endif()
endfunction()

# core: the C++ standard library only.
cardenor_glob(CORE_SOURCES ${CARDENOR_SRC}/core/*.cpp ${CARDENOR_SRC}/core/*.h)
add_library(cardenor_core STATIC ${CORE_SOURCES})
target_include_directories(cardenor_core PUBLIC ${CARDENOR_SRC})
target_link_libraries(cardenor_core PUBLIC Threads::Threads)

# dicom: core and the codec libraries; no Qt.
cardenor_glob(DICOM_SOURCES ${CARDENOR_SRC}/dicom/*.cpp ${CARDENOR_SRC}/dicom/*.c ${CARDENOR_SRC}/dicom/*.h)
cardenor_library(cardenor_dicom ${DICOM_SOURCES})
target_link_libraries(cardenor_dicom ${cardenor_dicom_KIND} cardenor_core)
# Codecs: zlib (deflated datasets), libjpeg-turbo (8-bit lossy JPEG), GDCM's
# IJG libraries at 8, 12 and 16 bits (lossless and 12-bit JPEG), OpenJPEG
# (its CMake config is broken on Debian 12, so pkg-config) and CharLS;
# libarchive reads ZIP archives for import.
find_package(ZLIB REQUIRED)
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
find_package(JPEG REQUIRED)
find_package(charls CONFIG REQUIRED)
pkg_check_modules(OPENJPEG REQUIRED IMPORTED_TARGET libopenjp2)
find_path(GDCM_INCLUDE_PARENT gdcm-3.0/gdcmjpeg/8/jpeglib.h REQUIRED)
foreach(bits 8 12 16)
  find_library(GDCMJPEG${bits}_LIBRARY gdcmjpeg${bits} REQUIRED)
endforeach()
target_include_directories(cardenor_dicom PRIVATE ${GDCM_INCLUDE_PARENT})
target_link_libraries(cardenor_dicom PRIVATE ZLIB::ZLIB JPEG::JPEG charls PkgConfig::OPENJPEG PkgConfig::LIBARCHIVE
  ${GDCMJPEG8_LIBRARY} ${GDCMJPEG12_LIBRARY} ${GDCMJPEG16_LIBRARY})
if(COMMAND cardenor_dicom_dependencies)
  cardenor_dicom_dependencies(cardenor_dicom)
endif()

# model: every other area except views/ and gpu/.
# Chosen by their place under src/, not by the whole path: a checkout in a
# folder named "views" or "src/app" would otherwise lose every source.
cardenor_glob(MODEL_FOUND ${CARDENOR_SRC}/*.cpp ${CARDENOR_SRC}/*.h)
set(MODEL_SOURCES "")
foreach(found IN LISTS MODEL_FOUND)
  file(RELATIVE_PATH place ${CARDENOR_SRC} ${found})
  if(NOT place MATCHES "^(core|dicom|app)/" AND NOT place MATCHES "/(views|gpu)/")
    list(APPEND MODEL_SOURCES ${found})
  endif()
endforeach()
add_library(cardenor_model STATIC ${MODEL_SOURCES})
cardenor_automoc(cardenor_model)
target_link_libraries(cardenor_model PUBLIC cardenor_dicom Qt6::Core Qt6::Gui PkgConfig::PLIST PkgConfig::LIBARCHIVE
                                            OpenSSL::Crypto)
# FFmpeg writes the H.264 movies of the exports (export/MovieSink).
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswscale)
target_link_libraries(cardenor_model PRIVATE PkgConfig::FFMPEG)
# libxml2 parses the parts of Word templates with their whitespace kept; its
# headers are seen by that one source only.
pkg_check_modules(LIBXML2 REQUIRED libxml-2.0)
set_source_files_properties(${CARDENOR_SRC}/reports/WordPart.cpp PROPERTIES
  INCLUDE_DIRECTORIES "${LIBXML2_INCLUDE_DIRS}" COMPILE_OPTIONS "${LIBXML2_CFLAGS_OTHER}")
target_link_libraries(cardenor_model PUBLIC ${LIBXML2_LINK_LIBRARIES})
# PAM checks a password for the administrator check.
find_library(PAM_LIBRARY pam REQUIRED)
find_path(PAM_INCLUDE_DIR security/pam_appl.h REQUIRED)
target_include_directories(cardenor_model PRIVATE ${PAM_INCLUDE_DIR})
target_link_libraries(cardenor_model PUBLIC ${PAM_LIBRARY})
target_precompile_headers(cardenor_model PRIVATE
  <QObject> <QString> <QByteArray> <QList> <QVariant> <string> <vector> <optional> <map>)
# The slice kernels of metal-artifact reduction keep the order of every sum:
# no fused multiply-add, so that the GL passes can match them.
set_source_files_properties(${CARDENOR_SRC}/mar/MARCpuEngine.cpp PROPERTIES
  COMPILE_OPTIONS "-ffp-contract=off" SKIP_PRECOMPILE_HEADERS ON)
# Where model code finds the data files of resources/ at run time.
set_source_files_properties(${CARDENOR_SRC}/platform/Resources.cpp PROPERTIES
  COMPILE_DEFINITIONS "CARDENOR_RESOURCE_DIR=\"${PROJECT_SOURCE_DIR}/resources\"")

# gpu: model, OpenGL, EGL. Created once the first GL source exists.
cardenor_glob(GPU_SOURCES ${CARDENOR_SRC}/*/gpu/*.cpp ${CARDENOR_SRC}/*/gpu/*.h)
if(GPU_SOURCES)
  add_library(cardenor_gpu STATIC ${GPU_SOURCES})
  cardenor_automoc(cardenor_gpu)
  # OpenGL 4.5 core through GLVND's libOpenGL, the context from EGL
  # (surfaceless; Mesa's llvmpipe where there is no GPU).
  find_package(OpenGL REQUIRED COMPONENTS OpenGL EGL)
  target_link_libraries(cardenor_gpu PUBLIC cardenor_model OpenGL::OpenGL OpenGL::EGL)
  # Prototypes of the GL 4.5 and EGL extension entry points.
  target_compile_definitions(cardenor_gpu PRIVATE GL_GLEXT_PROTOTYPES EGL_EGLEXT_PROTOTYPES)
  if(COMMAND cardenor_gpu_dependencies)
    cardenor_gpu_dependencies(cardenor_gpu)
  endif()
  set(CARDENOR_BELOW_UI cardenor_gpu)
else()
  set(CARDENOR_BELOW_UI cardenor_model)
endif()

# ui: views and the application shell.
cardenor_glob(UI_SOURCES ${CARDENOR_SRC}/*/views/*.cpp ${CARDENOR_SRC}/*/views/*.h
                         ${CARDENOR_SRC}/app/*.cpp ${CARDENOR_SRC}/app/*.h)
list(REMOVE_ITEM UI_SOURCES ${CARDENOR_SRC}/app/main.cpp)
add_library(cardenor_ui STATIC ${UI_SOURCES})
cardenor_automoc(cardenor_ui)
target_link_libraries(cardenor_ui PUBLIC ${CARDENOR_BELOW_UI} Qt6::Widgets Qt6::DBus)
target_precompile_headers(cardenor_ui PRIVATE <QWidget> <QObject> <QString>)

add_executable(cardenor ${CARDENOR_SRC}/app/main.cpp)
target_link_libraries(cardenor PRIVATE cardenor_ui)
target_compile_definitions(cardenor PRIVATE CARDENOR_VERSION="${PROJECT_VERSION}")
