/*
 * Supplies the writing library with a disc folder's image. The opener checks the folder, opens it
 * as a DVD image and wraps that image so its size, reads and error text reach the library through
 * TBurnImage.
 */
#include "burning/DiscBurnSource.h"

#include "burning/DiscImage.h"
#include "burning/FolderCheck.h"

namespace {

class DiscFolderImage : public TBurnImage {
public:
  explicit DiscFolderImage(std::unique_ptr<TDvdImage> image) : m_image(std::move(image)) {}
  uint64_t Size() const override { return m_image->Size(); }
  int64_t Read(uint8_t *buffer, size_t bytes) override { return m_image->Read(buffer, bytes); }
  std::string Error() const override { return m_image->Error(); }

private:
  std::unique_ptr<TDvdImage> m_image;
};

} // namespace

TBurnImageOpener DiscFolderImageOpener() {
  return [](const std::string &folder, const std::string &volumeName, int &code,
            std::string &message) -> std::unique_ptr<TBurnImage> {
    const TFolderCheck check = CheckDiscFolder(folder);
    if (!check) {
      code = check.Code;
      // The check's detail is preferred; its general text is used only when no detail was given.
      message = check.Detail.empty() ? check.Text : check.Detail;
      return nullptr;
    }
    std::string error;
    std::unique_ptr<TDvdImage> image = TDvdImage::Open(folder, volumeName, error);
    if (!image) {
      // The check found the files; one that cannot be read now is out of reach.
      code = bc_no_access;
      message = error;
      return nullptr;
    }
    return std::make_unique<DiscFolderImage>(std::move(image));
  };
}
