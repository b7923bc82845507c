// The root's stage for files shared as links: the user's own WebDAV or Nextcloud server, and
// the user's own FTPS or SFTP server, CloudApp, Droplr, Dropbox, Google Drive and Box, as the
// program keeps it (its settings read at the start, off the main thread), which the Services
// pane signs in to and the composer uploads through.
#pragma once

#include <memory>

namespace skylark {

struct OAuthConfig;

namespace cloud {
class WebDavLink;
class FileServerLink;
class CloudAppLink;
class DroplrLink;
class DropboxLink;
class GoogleDriveLink;
class BoxLink;
}

struct CloudLinksParts {
  std::shared_ptr<cloud::WebDavLink> webDav;
  // The user's own FTPS or SFTP server.
  std::shared_ptr<cloud::FileServerLink> fileServer;
  // The user's CloudApp account.
  std::shared_ptr<cloud::CloudAppLink> cloudApp;
  // The user's Droplr account (offered once the defaults give the application's keys).
  std::shared_ptr<cloud::DroplrLink> droplr;
  // The user's Dropbox, linked through a sign-in in the browser.
  std::shared_ptr<cloud::DropboxLink> dropbox;
  // The user's Google Drive, linked through a Google sign-in in the browser.
  std::shared_ptr<cloud::GoogleDriveLink> googleDrive;
  // The user's Box, linked through a sign-in in the browser.
  std::shared_ptr<cloud::BoxLink> box;
};

CloudLinksParts buildCloudLinks();

// Dropbox's registration of this program, from the defaults only: none is built in.
OAuthConfig dropboxSignIn();
// Google Drive's: the mail sign-in's registration unless the defaults give another, asking only
// for the files the program makes.
OAuthConfig googleDriveSignIn();
// Box's, from the defaults only.
OAuthConfig boxSignIn();

}  // namespace skylark
