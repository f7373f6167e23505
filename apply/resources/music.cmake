# MusicModule: the score in music/score.txt, turned into an HSC-Tracker module at build time.
set(MUSIC_SCORE ${CMAKE_CURRENT_SOURCE_DIR}/music/score.txt)
set(MUSIC_CPP ${CMAKE_CURRENT_BINARY_DIR}/music_module.cpp)
set(MUSIC_HSC ${CMAKE_CURRENT_BINARY_DIR}/vortaxis.hsc)
add_custom_command(OUTPUT ${MUSIC_CPP} ${MUSIC_HSC}
                   COMMAND hscgen --patterns 17 --symbol MusicModule --include apply/resources/resources.h
                           ${MUSIC_SCORE} ${MUSIC_CPP} ${MUSIC_HSC}
                   DEPENDS hscgen ${MUSIC_SCORE}
                   COMMENT "Generating MusicModule and vortaxis.hsc from music/score.txt"
                   VERBATIM)
list(APPEND RESOURCE_SOURCES ${MUSIC_CPP})
list(APPEND RESOURCE_PREVIEWS ${MUSIC_HSC})

# On request only: the tune rendered through AdPlug, to listen to without running apply.
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/vortaxis.wav
                   COMMAND hscrender ${MUSIC_HSC} ${CMAKE_CURRENT_BINARY_DIR}/vortaxis.wav
                   DEPENDS hscrender ${MUSIC_HSC}
                   COMMENT "Rendering vortaxis.hsc to vortaxis.wav"
                   VERBATIM)
add_custom_target(music_wav DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/vortaxis.wav)
