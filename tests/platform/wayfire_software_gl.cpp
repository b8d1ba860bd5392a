// Preloaded into a headless Wayfire 0.7 to 0.9 so that it starts on a
// machine without a GPU. Wayfire asks the backend for a DRM render node and
// builds its GLES2 renderer on it, and refuses to start without one (sway
// takes WLR_RENDERER=pixman instead; so does Wayfire 0.10). Here wlroots'
// pixman renderer draws the outputs, and Wayfire's own GL calls go to a
// software EGL context that draws nowhere. Every protocol, the focus and the
// input stay Wayfire's own; only the pictures are lost. For the wlroots that
// Wayfire 0.7 (wlroots 0.15) and 0.9 (0.17, Debian's 0.18) use.

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <fcntl.h>

#include <cstdio>

struct wlr_backend;
struct wlr_buffer;
struct wlr_egl;
struct wlr_renderer;
struct wlr_texture;

extern "C" {

// The flags after the texture are inverted_y and has_alpha in wlroots 0.15,
// has_alpha alone from 0.16 on (the struct's padding takes the second byte).
// Texture 0 draws nothing, so none of them matters.
struct wlr_gles2_texture_attribs {
    GLenum target;
    GLuint tex;
    bool flags[2];
};

wlr_renderer* wlr_pixman_renderer_create();
wlr_egl* wlr_egl_create_with_context(EGLDisplay display, EGLContext context);

// Any open file will do: Wayfire only checks it and passes it to the renderer
// below.
int wlr_backend_get_drm_fd(wlr_backend*) {
    static const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    return fd;
}

wlr_renderer* wlr_gles2_renderer_create_with_drm_fd(int) {
    return wlr_pixman_renderer_create();
}

// Mesa's surfaceless platform with its software driver.
wlr_egl* wlr_gles2_renderer_get_egl(wlr_renderer*) {
    static wlr_egl* egl = []() -> wlr_egl* {
        const auto platformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
            eglGetProcAddress("eglGetPlatformDisplayEXT"));
        EGLDisplay display = platformDisplay ? platformDisplay(EGL_PLATFORM_SURFACELESS_MESA,
                                                               EGL_DEFAULT_DISPLAY, nullptr)
                                             : EGL_NO_DISPLAY;
        if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr) ||
            !eglBindAPI(EGL_OPENGL_ES_API)) {
            std::fprintf(stderr, "wayfire_software_gl: no surfaceless EGL display\n");
            return nullptr;
        }
        const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
        EGLContext context =
            eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
        if (context == EGL_NO_CONTEXT) {
            std::fprintf(stderr, "wayfire_software_gl: no GLES2 context\n");
            return nullptr;
        }
        return wlr_egl_create_with_context(display, context);
    }();
    return egl;
}

// The clients' buffers are pixman textures; Wayfire draws them as texture 0.
bool wlr_texture_is_gles2(wlr_texture*) {
    return true;
}

void wlr_gles2_texture_get_attribs(wlr_texture*, wlr_gles2_texture_attribs* attribs) {
    *attribs = {GL_TEXTURE_2D, 0, {false, false}};
}

// Wayfire 0.9 binds the output's buffer as a GL framebuffer (wlroots 0.17
// and later): the default one, which draws nowhere in the context above.
GLuint wlr_gles2_renderer_get_buffer_fbo(wlr_renderer*, wlr_buffer*) {
    return 0;
}

}  // extern "C"
