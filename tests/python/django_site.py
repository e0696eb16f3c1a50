"""A minimal Django project for the recorder tests: settings, one URLconf, two views."""

import django
from django.conf import settings
from django.http import HttpResponse, JsonResponse
from django.urls import path


def users(request):
    return JsonResponse({"method": request.method, "body": request.body.decode()}, status=200)


def user(request, id):
    if id == "boom":
        raise RuntimeError("view failed")
    return HttpResponse(b"", status=204)


urlpatterns = [path("users", users), path("users/<str:id>", user)]


def configure():
    if not settings.configured:
        settings.configure(
            DEBUG=True,
            ALLOWED_HOSTS=["testserver"],
            ROOT_URLCONF=__name__,
            SECRET_KEY="tests",
            MIDDLEWARE=[],
            INSTALLED_APPS=[],
            DATABASES={},
        )
        django.setup()
