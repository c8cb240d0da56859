// The canvas's texture maker: one task at a time on the global pool, each in a context of its own.
#include "app/canvas/CanvasTextureMaker.h"

#include "app/canvas/CanvasPictureTexture.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <utility>

namespace orvane {

CanvasTextureMaker::CanvasTextureMaker(QObject* receiver, QOpenGLContext* shareContext)
    : m_receiver(receiver)
    , m_shareContext(shareContext)
    , m_surface(std::make_unique<QOffscreenSurface>())
{
    // Made here: a surface belongs to the GUI thread, the workers only make contexts current on it.
    m_surface->setFormat(shareContext->format());
    m_surface->create();
}

CanvasTextureMaker::~CanvasTextureMaker()
{
    m_waiting.reset();
    if (m_task.isValid()) {
        // Its result is dropped: what it made goes with the share group.
        const TaskHandle task = std::exchange(m_task, {});
        task.cancel();
        task.finishNow();
    }
}

bool CanvasTextureMaker::usable() const
{
    return m_surface->isValid();
}

void CanvasTextureMaker::make(QSize size, std::vector<int> samples, Made made)
{
    m_waiting = std::make_unique<Order>(Order{size, std::move(samples), std::move(made)});
    startNext();
}

void CanvasTextureMaker::release(std::vector<unsigned> textures)
{
    m_unwanted.insert(m_unwanted.end(), textures.begin(), textures.end());
    startNext();
}

void CanvasTextureMaker::startNext()
{
    if (m_task.isValid() || (!m_waiting && m_unwanted.empty()))
        return;
    std::shared_ptr<Order> order(m_waiting.release());
    m_task = startTask<Outcome>(
        m_receiver,
        [shareContext = m_shareContext, surface = m_surface.get(), unwanted = std::exchange(m_unwanted, {}),
         size = order ? order->size : QSize(),
         samples = order ? order->samples : std::vector<int>()](TaskContext& task) {
            Outcome outcome;
            // Not wanted any more: the wait at the maker's end runs a task not yet begun on the GUI
            // thread, where a context made current would take the canvas's place. What it was to
            // delete goes with the share group.
            if (task.isCanceled()) {
                outcome.failed = true;
                return outcome;
            }
            QOpenGLContext context;
            context.setFormat(shareContext->format());
            context.setShareContext(shareContext);
            if (!context.create() || !QOpenGLContext::areSharing(&context, shareContext) ||
                !context.makeCurrent(surface)) {
                outcome.failed = true;
                return outcome;
            }
            QOpenGLFunctions* gl = context.functions();
            if (!unwanted.empty())
                gl->glDeleteTextures(GLsizei(unwanted.size()), unwanted.data());
            for (const int pictureSamples : samples) {
                const unsigned texture =
                    task.isCanceled() ? 0 : CanvasPictureTexture::make(context, size, pictureSamples);
                if (texture == 0) {
                    outcome.failed = true;
                    break;
                }
                outcome.textures.push_back(texture);
            }
            if (outcome.failed && !outcome.textures.empty()) {
                gl->glDeleteTextures(GLsizei(outcome.textures.size()), outcome.textures.data());
                outcome.textures.clear();
            }
            // Made whole before another context attaches them.
            gl->glFinish();
            context.doneCurrent();
            return outcome;
        },
        [this, order](TaskResult<Outcome> result) {
            m_task = {};
            if (result.canceled)
                return;
            // Before the owner hears of it: it may let this maker go.
            startNext();
            if (order) {
                const bool made = result.error.isEmpty() && !result.value.failed;
                order->made(made ? std::move(result.value.textures) : std::vector<unsigned>());
            }
        });
}

} // namespace orvane
